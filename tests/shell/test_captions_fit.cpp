#include "adb/Devices.h"
#include "install/TInstall.h"
#include "phoneapps/TRemoveApps.h"
#include "phoneapps/ui/PhoneAppsController.h"
#include "shell/ProgramFont.h"
#include "shell/QtTranslations.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"
#include "widgets/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace vestrel;
using namespace Qt::StringLiterals;

namespace {

// The advance of the widest line of a caption, '&' marks left out.
int textWidth(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, fm.horizontalAdvance(QString(line).remove(u'&')));
    return widest;
}

// What does not fit in one widget, as "name: text needs N px, has M"; empty when all fits.
QStringList overflows(const QWidget *w)
{
    QStringList found;
    auto check = [&](const QString &text, int need, int have) {
        if (need > have)
            found << u"%1 \"%2\": needs %3 px, has %4"_s.arg(w->objectName(), text).arg(need).arg(have);
    };
    const QFontMetrics fm = w->fontMetrics();
    if (auto *b = qobject_cast<const QAbstractButton *>(w)) {
        // The caption is drawn in the style's contents rectangle, beside the indicator of a check
        // box or radio button and inside the frame of a push button.
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox *>(w))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton *>(w))
            contents = QStyle::SE_RadioButtonContents;
        else if (auto *p = qobject_cast<const QPushButton *>(w); p && (p->autoDefault() || p->isDefault()))
            option.features |= QStyleOptionButton::AutoDefaultButton;
        // A push button's caption keeps a space's width clear of its padding, half on each side.
        const int margin = qobject_cast<const QPushButton *>(w) ? fm.horizontalAdvance(u' ') : 0;
        check(b->text(), textWidth(fm, b->text()) + margin, b->style()->subElementRect(contents, &option, b).width());
    } else if (auto *l = qobject_cast<const QLabel *>(w)) {
        check(l->text(), textWidth(fm, l->text()), l->contentsRect().width());
        check(l->text(), l->x() + l->width(), l->parentWidget()->width());
        // A text placed on the window itself keeps clear of its edges.
        if (l->parentWidget()->isWindow() && !l->text().isEmpty()) {
            const int margin = fm.averageCharWidth();
            check(l->text(), margin, l->x());
            check(l->text(), l->x() + textWidth(fm, l->text()) + margin, l->parentWidget()->width());
        }
    } else if (auto *g = qobject_cast<const QGroupBox *>(w)) {
        check(g->title(), g->minimumSizeHint().width(), g->width());
    } else if (auto *t = qobject_cast<const QTabWidget *>(w)) {
        QStringList tabs;
        for (int i = 0; i < t->count(); ++i)
            tabs << t->tabText(i);
        check(tabs.join(u" | "_s), t->tabBar()->sizeHint().width(), t->width());
    } else if (auto *m = qobject_cast<const QMenuBar *>(w)) {
        check(u"menu"_s, m->sizeHint().width(), m->width());
    } else if (auto *h = qobject_cast<const QHeaderView *>(w)) {
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            const QString text = h->model()->headerData(i, h->orientation()).toString();
            if (!h->isSectionHidden(i) && h->sectionSize(i) > 0 && !text.isEmpty())
                check(text, textWidth(h->fontMetrics(), text) + margin, h->sectionSize(i));
        }
    }
    return found;
}

QStringList overflowsIn(const QWidget *window)
{
    QStringList found = overflows(window);
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        // The settings window is the main window's child, but a window of its own.
        if (w->window() == window)
            found += overflows(w);
    }
    return found;
}

} // namespace

// Every caption of the fixed layout fits its control in the program's 11-pixel
// font, in English as in Russian. CTest runs this on an X server (xvfb-run)
// with LANG=en_US.UTF-8.
class TestCaptionsFit : public QObject
{
    Q_OBJECT
private:
    test::ProgramFolder m_progDir;

private slots:
    void initTestCase()
    {
        QApplication::setApplicationDisplayName(u"Vestrel"_s);
        QApplication::setFont(programFont());
    }

    // The system's language, read from LANG, picks the English texts.
    void systemLanguagePicksEnglish()
    {
        QCOMPARE(QLocale::system().language(), QLocale::English);
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        QVERIFY(installQtTranslations());
        test::Program program;
        QCOMPARE(test::control<QPushButton>(*program.form1, u"Button1"_s)->text(), u"Install selected"_s);
    }

    void captionsFit_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << u"en_US"_s;
        QTest::newRow("Russian") << u"ru_RU"_s;
    }

    void captionsFit()
    {
        QFETCH(QString, locale);
        const auto restoreLocale = test::restoreLocaleOnExit();
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        QLocale::setDefault(QLocale(locale));
        QVERIFY(installQtTranslations());
        test::Program program;
        QStringList found;
        for (QWidget *window : program.windows()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            for (const QString &problem : overflowsIn(window))
                found << window->objectName() + u": "_s + problem;
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // The message dialogs of the install and removal runs, and a short message:
    // their captions fit with a margin, and each is as wide as its title needs.
    void messageDialogsFit_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << u"en_US"_s;
        QTest::newRow("Russian") << u"ru_RU"_s;
    }

    void messageDialogsFit()
    {
        QFETCH(QString, locale);
        const auto restoreLocale = test::restoreLocaleOnExit();
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        const auto clearHook = qScopeGuard([] { DialogHook::clearHandler(); });
        QLocale::setDefault(QLocale(locale));
        QVERIFY(installQtTranslations());
        QStringList found;
        DialogHook::setHandler([&found](QDialog *dialog) {
            dialog->show();
            if (!QTest::qWaitForWindowExposed(dialog))
                found << u"not shown: "_s + dialog->windowTitle();
            found += overflowsIn(dialog);
            // A title bar holds the title, commonly bold and in a larger font, padded
            // by a character on each side, beside the window's icon and three buttons,
            // each about twice the font's height wide.
            QFont bold = dialog->font();
            bold.setBold(true);
            const QFontMetrics fm(bold);
            const int need =
                fm.horizontalAdvance(dialog->windowTitle()) * 3 / 2 + 2 * fm.averageCharWidth() + 8 * fm.height();
            if (dialog->width() < need)
                found
                    << u"title \"%1\": needs %2 px, has %3"_s.arg(dialog->windowTitle()).arg(need).arg(dialog->width());
            dialog->hide();
            return int(ModalResult::Cancel);
        });
        questionDialog(nullptr, TInstall::askText(u"Notes"_s), TInstall::tr("Заливаем..."), DialogKind::Confirmation,
                       DialogButton::Ok | DialogButton::Cancel,
                       {TInstall::tr(" Да, в телефон "), TInstall::tr(" Нет, на SD ")});
        questionDialog(nullptr, TRemoveApps::askText(1), PhoneAppsController::tr("Удаление приложений"),
                       DialogKind::Confirmation, DialogButton::Yes | DialogButton::No, {});
        plainMessage(nullptr, noDeviceText());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // The About window widens for a text that does not fit; the English ones need no more room.
    void aboutWindowNoWiderInEnglish()
    {
        const auto restoreLocale = test::restoreLocaleOnExit();
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        QLocale::setDefault(QLocale(u"ru_RU"_s));
        QVERIFY(installQtTranslations());
        const int russian = TForm3().width();
        QLocale::setDefault(QLocale(u"en_US"_s));
        QVERIFY(installQtTranslations());
        const int english = TForm3().width();
        QVERIFY2(english <= russian, qPrintable(u"%1 px, Russian %2 px"_s.arg(english).arg(russian)));
    }
};

QTEST_MAIN(TestCaptionsFit)
#include "test_captions_fit.moc"
