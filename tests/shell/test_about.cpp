#include "shell/CommandLine.h"
#include "shell/TForm3.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

QColor textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_opened.clear();
        TForm3::setUrlOpenerForTesting([this](const QUrl &url) { m_opened << url; });
        m_main = std::make_unique<QWidget>();
        m_main->setGeometry(200, 150, 726, 431);
        m_form = std::make_unique<TForm3>(m_main.get());
    }

    void cleanup()
    {
        m_form.reset();
        m_main.reset();
        TForm3::setUrlOpenerForTesting(nullptr);
        QApplication::setPalette(QPalette());
    }

    void textsAndPlaces()
    {
        TForm3 &f = *m_form;
        QCOMPARE(f.windowTitle(), u"О программе"_s);
        // 323 wide, widened just enough when a label would be cut off.
        QCOMPARE(f.height(), 119);
        int widest = 0;
        for (const QLabel *l : {f.Label1, f.Label2, f.Label3})
            widest = std::max(widest, l->geometry().right() + 1 + 15);
        QCOMPARE(f.width(), std::max(323, widest));
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(!(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(f.font().pixelSize(), 11);

        QCOMPARE(f.Label1->text(),
                 u"Версия: "_s + QStringLiteral(VESTREL_VERSION) + u"\nДата публикации: 29.08.2012"_s);
        QCOMPARE(f.Label1->pos(), QPoint(10, 3));
        // No room for a licence line: the version's tool tip gives it, as --version does.
        QCOMPARE(f.Label1->toolTip(), licenceNotice());
        QVERIFY(f.Label1->toolTip().contains(u"GNU GPL версии 3 или более поздней"_s));
        QVERIFY(!f.Label3->text().isEmpty());
        QCOMPARE(f.Label3->pos(), QPoint(10, 38));
        const QStringList lines = f.Label2->text().split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).startsWith(u"Проверить наличие новой версии вы можете на сайте "_s));
        QVERIFY(lines.at(0).endsWith(u':'));
        QCOMPARE(lines.at(1), TForm3::programPageUrl().toString());
        QCOMPARE(lines.at(2), u"Пишите свои пожелания в теме или в личку."_s);
        QCOMPARE(f.Label2->pos(), QPoint(10, 57));
        QCOMPARE(f.Button1->text(), u"Все понятно"_s);
        QCOMPARE(f.Button1->geometry(), QRect(-5, 99, f.width() + 11, 19));
        for (const QLabel *label : {f.Label1, f.Label2, f.Label3}) {
            QCOMPARE(label->size(), label->sizeHint());
            QVERIFY(f.rect().contains(label->geometry()));
        }

        // The button is the only control that takes the focus.
        for (QWidget *child : f.findChildren<QWidget *>())
            QCOMPARE(child->focusPolicy() != Qt::NoFocus, child == f.Button1);
    }

    void centredOnTheMainWindow()
    {
        m_main->show();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        const QPoint offset = m_form->frameGeometry().center() - m_main->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(u"%1,%2"_s.arg(offset.x()).arg(offset.y())));
        m_form->close();
        // Shown again after the main window moved: centred anew.
        m_main->move(40, 30);
        m_form->show();
        const QPoint again = m_form->frameGeometry().center() - m_main->frameGeometry().center();
        QVERIFY(again.manhattanLength() <= 2);
    }

    void linkColours_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("Label2") << u"Label2"_s;
        QTest::newRow("Label3") << u"Label3"_s;
    }

    void linkColours()
    {
        QFETCH(QString, label);
        // A system whose window-text colour is not black.
        QPalette green;
        green.setColor(QPalette::WindowText, QColor(0, 128, 0));
        QApplication::setPalette(green);
        TForm3 form(m_main.get());
        auto *link = form.findChild<QLabel *>(label);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QCOMPARE(textColour(link), QColor(0, 128, 0));
        QTest::mouseMove(link, QPoint(5, 5));
        QCOMPARE(textColour(link), QColor(0, 0, 255));
        leave(link);
        QCOMPARE(textColour(link), QColor(0, 0, 0));
        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(textColour(link), QColor(0, 0, 255));
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(5, 5));
        leave(link);
        // Stays as the last mouse event left it, also after closing.
        form.close();
        QCOMPARE(textColour(link), QColor(0, 0, 0));
        QCOMPARE(textColour(form.Label1), QColor(0, 128, 0));
    }

    void clicksOpenTheAddresses_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::newRow("program page") << u"Label2"_s << QList<QUrl>{TForm3::programPageUrl()};
        QTest::newRow("author profile") << u"Label3"_s << QList<QUrl>{TForm3::authorProfileUrl()};
        QTest::newRow("version text") << u"Label1"_s << QList<QUrl>{};
    }

    void clicksOpenTheAddresses()
    {
        QFETCH(QString, label);
        QFETCH(QList<QUrl>, opened);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QTest::mouseClick(m_form->findChild<QLabel *>(label), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(m_opened, opened);
        QVERIFY(m_form->isVisible());
    }

    void pressReleasedElsewhereOpensNothing()
    {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QTest::mousePress(m_form->Label2, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(m_form->Label2, Qt::LeftButton, {}, QPoint(-20, 200));
        QTest::mouseClick(m_form->Label3, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(m_opened, QList<QUrl>{});
        QCOMPARE(textColour(m_form->Label3), QColor(0, 0, 255));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("space") << int(Qt::Key_Space) << true;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        bool closedByButton = false;
        connect(m_form->Button1, &QPushButton::clicked, this, [&] { closedByButton = true; });
        m_form->open();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QCOMPARE(QApplication::focusWidget(), m_form->Button1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(m_form->isVisible(), !closes);
        QCOMPARE(closedByButton, closes);
    }

    void titleBarCloseEndsTheModalShowing()
    {
        m_form->open();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(m_form->isModal());
        m_form->windowHandle()->close();
        QVERIFY(!m_form->isVisible());
    }

private:
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<TForm3> m_form;
    QList<QUrl> m_opened;
};

QTEST_MAIN(TestAbout)
#include "test_about.moc"
