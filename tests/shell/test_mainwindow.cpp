/*
 * Runs the whole program in-process and checks its main window from outside: where the controls
 * sit and what they say, focus and search, the row menus, and what closing does. Each test method
 * builds its own Program, fetches controls by object name, acts on them as a user would and then
 * reads widgets, models or config.ini. The tests share one program folder and the process-wide
 * shutdown flag, so init() resets both before each run and whatever a test needs in config.ini
 * must be written before its Program is built. Work done on lanes finishes later, so those results
 * are awaited with the QTRY macros rather than read at once.
 */
#include "apklist/ApkListModel.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/ui/PhoneAppsController.h"
#include "runner/ConsoleRunner.h"
#include "settings/ui/TForm2.h"
#include "shell/ProgramFont.h"
#include "shell/TForm1.h"
#include "shell/TForm3.h"
#include "support/LambdaWorker.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"
#include "support/TestFiles.h"
#include "widgets/Dialogs.h"
#include "widgets/RadioGroup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <memory>

using namespace vestrel;
using namespace Qt::StringLiterals;
using vestrel::test::control;
using vestrel::test::LambdaWorker;
using vestrel::test::Program;

namespace {

// Takes the addresses the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Kept in the order of the requests, so a comparison with a whole list also shows that nothing
    // else was opened.
    QList<QUrl> urls;
public slots:
    // Reached by its name as a string through QDesktopServices::setUrlHandler(), so it has to stay
    // a slot taking one QUrl. A rename here still compiles and only fails when an address is
    // opened.
    void open(const QUrl &url) { urls << url; }
};

// Returns config.ini as text, or an empty string when it can't be opened. A test that looks for a
// key then fails on its contains() check, with no separate error for the missing file.
QString readConfig()
{
    QFile file(ConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot named like another plus
// "_data" fills the table for it, and init() and cleanup() run around every table row, so the rows
// of one test do not see each other's files or dialogs.
class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    // Holds config.ini and the tool scripts the tests write. It is a member, so it outlives the
    // Program that each test keeps as a local variable.
    test::ProgramFolder m_progDir;

private slots:
    void initTestCase() { QApplication::setApplicationName(u"Vestrel"_s); }

    void init()
    {
        // The shutdown request belongs to the process, not to a Program. Without this reset, a
        // test that closed the window would leave the next one starting in a program that is
        // already ending.
        resetShutdownForTesting();
        // A fresh program folder: the default icon, an empty icon cache, no config.ini.
        QVERIFY(m_progDir.reset());
    }
    // Handlers capture local variables of their test by reference. Removing them here, which also
    // happens after a failed check, keeps a later dialog from calling into a test that has
    // returned.
    void cleanup() { DialogHook::clearHandler(); }

    // The places are QWidget::geometry() values, counted from the control's parent and not from
    // the window. Two rows whose rectangles overlap on paper can therefore sit under different
    // parents. The texts are compared exactly.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::newRow("CheckBox1") << u"CheckBox1"_s << QRect(3, 0, 97, 17) << u"Выделить все"_s;
        // A null QString equals an empty one in the comparison, so this stands for a control that
        // shows no text.
        QTest::newRow("FilterEdit1") << u"FilterEdit1"_s << QRect(103, 0, 198, 18) << QString();
        QTest::newRow("sListView1") << u"sListView1"_s << QRect(0, 18, 721, 310) << QString();
        QTest::newRow("Panel1") << u"Panel1"_s << QRect(-8, 334, 730, 59) << QString();
        QTest::newRow("Button1") << u"Button1"_s << QRect(9, 1, 193, 25) << u"Установить выбранные"_s;
        // The line break is part of the caption: it splits the text into the two lines the check
        // box shows.
        QTest::newRow("CheckBox2") << u"CheckBox2"_s << QRect(9, 30, 193, 25)
                                   << u"Перезаписывать если такое приложение\nуже установлено (Обновлять)"_s;
        // The trailing space belongs to the expected caption, here and for Button7. Trimming it in
        // the form would fail the test.
        QTest::newRow("RadioGroup1") << u"RadioGroup1"_s << QRect(205, 2, 249, 56) << u"Установить все "_s;
        QTest::newRow("Button2") << u"Button2"_s << QRect(463, 2, 116, 24) << u"Сканировать папки"_s;
        QTest::newRow("Button3") << u"Button3"_s << QRect(584, 2, 79, 24) << u"Поиск в папке"_s;
        QTest::newRow("Button4") << u"Button4"_s << QRect(463, 30, 116, 24) << u"Очистить список"_s;
        QTest::newRow("Button5") << u"Button5"_s << QRect(584, 30, 79, 24) << u"Настройки"_s;
        QTest::newRow("Button6") << u"Button6"_s << QRect(669, 2, 58, 52) << u"ВЫХОД"_s;
        QTest::newRow("ProgressBar1") << u"ProgressBar1"_s << QRect(1, 394, 720, 10) << QString();
        QTest::newRow("FilterEdit2") << u"FilterEdit2"_s << QRect(2, 3, 250, 21) << QString();
        QTest::newRow("sListView2") << u"sListView2"_s << QRect(2, 26, 717, 306) << QString();
        QTest::newRow("Panel2") << u"Panel2"_s << QRect(-1, 338, 719, 58) << QString();
        QTest::newRow("Button7") << u"Button7"_s << QRect(3, 5, 133, 24) << u"Удалить выбранные "_s;
        QTest::newRow("Button12") << u"Button12"_s << QRect(3, 31, 133, 24) << u"Сохранить на ПК…"_s;
        QTest::newRow("ProgressBar2") << u"ProgressBar2"_s << QRect(142, 8, 222, 17) << QString();
        QTest::newRow("Button10") << u"Button10"_s << QRect(370, 5, 161, 24) << u"Получить список приложений"_s;
        QTest::newRow("Button11") << u"Button11"_s << QRect(537, 5, 108, 24) << u"Очистить список"_s;
        QTest::newRow("Button9") << u"Button9"_s << QRect(537, 31, 108, 24) << u"Настройки"_s;
        QTest::newRow("Button8") << u"Button8"_s << QRect(651, 5, 65, 50) << u"ВЫХОД"_s;
        QTest::newRow("sPageControl1") << u"sPageControl1"_s << QRect(-3, -1, 730, 432) << QString();
    }

    // The window is never shown here, so geometry and captions must already be final when the
    // Program has been constructed.
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        Program program;
        auto *widget = program.form1->findChild<QWidget *>(name);
        // Stops with the control's name in the message. Without it, a renamed control would mean
        // reading the geometry through a null pointer.
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->geometry(), place);
        QCOMPARE(test::shownText(widget), text);
    }

    void windowAndTabs()
    {
        Program program;
        TForm1 &form = *program.form1;
        QCOMPARE(form.windowTitle(), u"Vestrel"_s);
        // The central widget is measured rather than the form, so the menu bar's height stays out
        // of the number. fileMenuOpensItsList() expects the same size after a menu has been open.
        QCOMPARE(form.centralWidget()->size(), QSize(726, 431));
        QCOMPARE(form.minimumSize(), form.maximumSize()); // fixed border
        QCOMPARE(control<QTabWidget>(form, u"sPageControl1"_s)->count(), 2);
        QCOMPARE(control<QTabWidget>(form, u"sPageControl1"_s)->tabText(0), u"Установка приложений"_s);
        QCOMPARE(control<QTabWidget>(form, u"sPageControl1"_s)->tabText(1), u"Удаление приложений"_s);
        QCOMPARE(control<QTabWidget>(form, u"sPageControl1"_s)->currentIndex(), 0);
        QCOMPARE(control<QLabel>(form, u"Label1"_s)->text(), u"Файлов найдено: "_s);
        QCOMPARE(control<QLabel>(form, u"Label2"_s)->text(), QString());
        // The second tab's status label starts as twenty spaces, not as empty text.
        // clearPhoneList() trims the label before comparing for that reason.
        QCOMPARE(control<QLabel>(form, u"Label3"_s)->text(), QString(20, QLatin1Char(' ')));
        // init() leaves no config.ini, so no folder is listed yet and there is nothing to scan.
        // scanFoldersButton() covers the enabled case.
        QVERIFY(!control<QPushButton>(form, u"Button2"_s)->isEnabled());
        QCOMPARE(control<QProgressBar>(form, u"ProgressBar1"_s)->value(), 0);
        QCOMPARE(control<QProgressBar>(form, u"ProgressBar1"_s)->maximum(), 100);
        QCOMPARE(control<RadioGroup>(form, u"RadioGroup1"_s)->itemIndex(), 0);
        QCOMPARE(control<RadioGroup>(form, u"RadioGroup1"_s)->button(2)->text(), u"Спрашивать"_s);
        QCOMPARE(control<RadioGroup>(form, u"RadioGroup1"_s)->button(2)->objectName(), u"RadioGroup1_2"_s);
        QCOMPARE(control<QMenu>(form, u"N1"_s)->title(), u"Файл"_s);
        // Compares the action pointers in order, so this fixes both the sequence of the menus and
        // that there is no fourth one.
        QCOMPARE(form.menuBar()->actions(), (QList<QAction *>{control<QMenu>(form, u"N1"_s)->menuAction(),
                                                              control<QMenu>(form, u"N4"_s)->menuAction(),
                                                              control<QMenu>(form, u"N2"_s)->menuAction()}));
        QCOMPARE(control<QMenu>(form, u"N4"_s)->title(), u"Устройство"_s);
        QCOMPARE(control<QMenu>(form, u"N2"_s)->title(), u"Справка"_s);
        QCOMPARE(control<QAction>(form, u"N3"_s)->text(), u"О программе"_s);

        QStringList headers;
        for (int c = 0; c < control<QTableView>(form, u"sListView1"_s)->model()->columnCount(); ++c)
            headers << control<QTableView>(form, u"sListView1"_s)->model()->headerData(c, Qt::Horizontal).toString();
        // Headers are compared as spelled, and their order fixes the column numbers that the width
        // checks and other tests rely on. Columns 5 to 7 carry paths.
        QCOMPARE(headers, QStringList({u"C"_s, u"Название"_s, u"Имя файла"_s, u"Версия"_s, u"Размер"_s, u"filepach"_s,
                                       u"iconpach"_s, u"realiconpath"_s}));
        // The visible widths add up to 25 + 250 + 250 + 75 + 75 = 675, which fits the list's 721
        // pixels with 46 to spare. The path columns start at width 0.
        const QList<int> widths{25, 250, 250, 75, 75, 0, 0, 0};
        for (int c = 0; c < widths.size(); ++c)
            QCOMPARE(control<QTableView>(form, u"sListView1"_s)->columnWidth(c), widths.at(c));
        headers.clear();
        for (int c = 0; c < control<QTableView>(form, u"sListView2"_s)->model()->columnCount(); ++c)
            headers << control<QTableView>(form, u"sListView2"_s)->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({u"C"_s, u"Название"_s, u"Имя файла"_s, u"Icon"_s}));
    }

    // A dragged column border stays within the column's limits.
    void columnsKeepTheirLimits_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("dragged");
        // The width the column ends up with after the limits are applied to "dragged".
        QTest::addColumn<int>("kept");
        // The rows cover both ends of a range and its middle: 400 is cut to the upper limit 250,
        // 100 is raised to the lower limit 150, and 200 passes unchanged.
        QTest::newRow("name too wide") << u"sListView1"_s << 1 << 400 << 250;
        QTest::newRow("file name too narrow") << u"sListView1"_s << 2 << 100 << 150;
        QTest::newRow("file name within") << u"sListView1"_s << 2 << 200 << 200;
        // A path column starts at width 0, but once it is resized it settles at 1, so dragging
        // can't bring the path into view.
        QTest::newRow("hidden path") << u"sListView1"_s << 5 << 80 << 1;
        QTest::newRow("installed: icon address") << u"sListView2"_s << 3 << 90 << 1;
        QTest::newRow("installed: name too narrow") << u"sListView2"_s << 1 << 10 << 249;
    }

    // resizeSection() stands in for the mouse drag. The width is read straight after it with no
    // event loop in between, so the limit has to be applied inside the header's resize signal, not
    // in a later event.
    void columnsKeepTheirLimits()
    {
        QFETCH(QString, list);
        QFETCH(int, column);
        QFETCH(int, dragged);
        QFETCH(int, kept);
        Program program;
        auto *view = control<QTableView>(*program.form1, list);
        view->horizontalHeader()->resizeSection(column, dragged);
        QCOMPARE(view->columnWidth(column), kept);
    }

    // Follows Qt's focus chain once round and keeps the names of the expected controls in the
    // order met. A control missing from the chain leaves "seen" shorter than "names", so it fails
    // as a wrong order does. The two search fields are not in the list, so their place is not
    // checked here.
    void focusOrder()
    {
        Program program;
        TForm1 &form = *program.form1;
        QList<QWidget *> expected{control<QTabWidget>(form, u"sPageControl1"_s),
                                  control<QCheckBox>(form, u"CheckBox1"_s), control<QTableView>(form, u"sListView1"_s),
                                  control<QPushButton>(form, u"Button1"_s), control<QCheckBox>(form, u"CheckBox2"_s)};
        for (int i = 0; i < control<RadioGroup>(form, u"RadioGroup1"_s)->count(); ++i)
            expected << control<RadioGroup>(form, u"RadioGroup1"_s)->button(i);
        expected << control<QPushButton>(form, u"Button2"_s) << control<QPushButton>(form, u"Button3"_s)
                 << control<QPushButton>(form, u"Button4"_s) << control<QPushButton>(form, u"Button5"_s)
                 << control<QPushButton>(form, u"Button6"_s) << control<QTableView>(form, u"sListView2"_s)
                 << control<QPushButton>(form, u"Button7"_s) << control<QPushButton>(form, u"Button12"_s)
                 << control<QPushButton>(form, u"Button8"_s) << control<QPushButton>(form, u"Button9"_s)
                 << control<QPushButton>(form, u"Button10"_s) << control<QPushButton>(form, u"Button11"_s);
        // The chain also holds the widgets' inner parts; only the named controls' order matters.
        QStringList seen;
        // The chain is a ring, so the walk ends when it comes back to its start. The test has to
        // come after the step, because at the beginning w already is the first control.
        QWidget *w = expected.first();
        do {
            if (expected.contains(w))
                seen << w->objectName();
            w = w->nextInFocusChain();
        } while (w != expected.first());
        QStringList names;
        for (QWidget *e : expected)
            names << e->objectName();
        QCOMPARE(seen, names);
        QCOMPARE(control<QLabel>(form, u"Label1"_s)->focusPolicy(), Qt::NoFocus);
        QCOMPARE(control<QProgressBar>(form, u"ProgressBar1"_s)->focusPolicy(), Qt::NoFocus);
    }

    // Each install-target caption is shown whole and keeps clear of the next
    // item's circle.
    void radioCaptionsKeepTheirRoom()
    {
        // The font is set for the whole application and would carry over into later tests. The
        // guard puts the old one back even when a check fails and returns early.
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        // Set before the Program is built, so the window's widgets are created and laid out with
        // the font whose widths are measured below.
        QApplication::setFont(programFont());
        Program program;
        RadioGroup *group = control<RadioGroup>(*program.form1, u"RadioGroup1"_s);
        program.form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form1.get()));

        // Where a radio's caption ends and its circle begins, in group coordinates.
        auto parts = [](QRadioButton *radio) {
            // initFrom() copies the widget's general state but not its caption, so the text is
            // filled in by hand before the style is asked for the two rectangles.
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            const QStyle *style = radio->style();
            const QRect text = style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
            const QRect circle = style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
            // The style answers in the radio's own coordinates. The caption starts at the left of
            // the contents rectangle and is as wide as the font makes it; adding radio->x() below
            // turns both values into group coordinates.
            const int textEnd = text.left() + radio->fontMetrics().horizontalAdvance(radio->text());
            return std::pair{radio->x() + circle.left(), radio->x() + textEnd};
        };
        // Pixels that must stay free between the end of a caption and the next circle.
        constexpr int minGap = 5;
        for (int i = 0; i < group->count(); ++i) {
            QRadioButton *radio = group->button(i);
            const auto [circle, textEnd] = parts(radio);
            Q_UNUSED(circle);
            // A radio narrower than its size hint would have its caption cut off, even if the
            // measured text end stayed clear of the neighbour.
            QVERIFY2(radio->width() >= radio->sizeHint().width(), qPrintable(radio->text()));
            // The limit is the next radio's circle less the gap: with that circle at 100, a
            // caption may end at 95 at most. The last item has no neighbour and may run to the
            // group's inner edge. QRect::right() names the last pixel inside, so 1 is added to get
            // the edge itself.
            const int limit =
                i + 1 < group->count() ? parts(group->button(i + 1)).first - minGap : group->contentsRect().right() + 1;
            QVERIFY2(textEnd <= limit,
                     qPrintable(u"%1 ends at %2, room to %3"_s.arg(radio->text()).arg(textEnd).arg(limit)));
        }
    }

    // Tab leaves a list for the next control; the arrow keys move within it.
    void tabLeavesTheLists_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("next");
        QTest::newRow("APK list") << 0 << u"sListView1"_s << u"Button1"_s;
        QTest::newRow("installed applications") << 1 << u"sListView2"_s << u"Button7"_s;
    }

    // QTableView by default uses Tab to go from cell to cell, which would hold keyboard users
    // inside a long list. The test moves down one row first, to show that the arrow keys still
    // work in the view, and then expects a single Tab to leave it.
    void tabLeavesTheLists()
    {
        QFETCH(int, tab);
        QFETCH(QString, list);
        QFETCH(QString, next);
        Program program;
        TForm1 &form = *program.form1;
        std::vector<ApkRow> apks(3);
        for (size_t i = 0; i < apks.size(); ++i)
            apks[i].filePath = u"/apks/a%1.apk"_s.arg(i);
        form.apkList()->model()->appendRows(std::move(apks));
        form.phoneApps()->appModel()->appendRows(appRowsFromListing({u"a.apk"_s, u"b.apk"_s}));
        // The list's page has to be in front, as a widget on a hidden page can't receive the
        // focus.
        control<QTabWidget>(form, u"sPageControl1"_s)->setCurrentIndex(tab);
        form.show();
        // Focus is only reported for an active window, so being visible is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&form));

        auto *view = form.findChild<QTableView *>(list);
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 1));
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1);
        QCOMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.findChild<QWidget *>(next));
    }

    // Ctrl+F reaches the search field of the tab on show; typing hides the rows
    // that do not match while Label1 counts them all and the status says how
    // many show; Esc brings every row back.
    void searchField_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("status");
        QTest::newRow("APK list") << 0 << u"FilterEdit1"_s << u"sListView1"_s << u"Label2"_s;
        QTest::newRow("installed applications") << 1 << u"FilterEdit2"_s << u"sListView2"_s << u"Label3"_s;
    }

    // Both lists get the same three names. "БРАУЗ" matches "Браузер.apk" and "браузер-2.apk" but
    // not "maps.apk", so two of three rows remain, and the differing case shows that the search
    // ignores it.
    void searchField()
    {
        QFETCH(int, tab);
        QFETCH(QString, field);
        QFETCH(QString, list);
        QFETCH(QString, status);
        Program program;
        TForm1 &form = *program.form1;
        std::vector<ApkRow> apks(3);
        const QStringList names{u"Браузер.apk"_s, u"maps.apk"_s, u"браузер-2.apk"_s};
        for (size_t i = 0; i < apks.size(); ++i)
            apks[i].filePath = u"/apks/"_s + names.at(qsizetype(i));
        form.apkList()->model()->appendRows(std::move(apks));
        form.phoneApps()->appModel()->appendRows(appRowsFromListing(names));
        control<QTabWidget>(form, u"sPageControl1"_s)->setCurrentIndex(tab);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        auto *edit = control<QLineEdit>(form, field);
        auto *view = control<QTableView>(form, list);
        // The key goes to the form and not to the field, so it is the shortcut that has to find
        // the field of the current tab.
        QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        edit->insert(u"БРАУЗ"_s); // QTest types ASCII only
        // view->model() is the filtered model the view shows. The list model behind it still holds
        // three rows, which is the number Label1 gives.
        QCOMPARE(view->model()->rowCount(), 2);
        QCOMPARE(control<QLabel>(form, status)->text(), u"Показано 2 из 3 строк"_s);
        if (tab == 0)
            QCOMPARE(control<QLabel>(form, u"Label1"_s)->text(), u"Файлов найдено: 3"_s);
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(view->model()->rowCount(), 3);
        QVERIFY(!control<QLabel>(form, status)->text().contains(u"Показано"_s));
    }

    // Each way out must do the same work; the value is an object name, except for "close", which
    // calls the window's own close().
    void exitWritesPosition_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Button6") << u"Button6"_s;
        QTest::newRow("Button8") << u"Button8"_s;
        QTest::newRow("close") << u"close"_s;
        QTest::newRow("File menu: Выход") << u"N7"_s;
    }

    // The name is looked up as a QAction first and as a button otherwise, so one method serves
    // both the menu item and the two exit buttons.
    void exitWritesPosition()
    {
        QFETCH(QString, how);
        Program program;
        TForm1 &form = *program.form1;
        form.show();
        form.move(100, 50); // left 100, top 50
        // A window manager may carry out the move later. Closing before it has taken effect would
        // save the old position.
        QTRY_COMPARE(form.pos(), QPoint(100, 50));
        if (how == u"close"_s)
            form.close();
        else if (auto *item = form.findChild<QAction *>(how))
            item->trigger();
        else
            form.findChild<QPushButton *>(how)->click();
        QVERIFY(shutdownRequested());
        const QString ini = readConfig();
        QVERIFY2(ini.contains(u"[pos]"_s), qPrintable(ini));
        // In the [pos] section x holds the top and y the left: a window moved to left 100, top 50
        // is stored as x=50 and y=100. Two different numbers are used so that exchanged keys would
        // show.
        QVERIFY2(ini.contains(u"x=50"_s), qPrintable(ini));
        QVERIFY2(ini.contains(u"y=100"_s), qPrintable(ini));
    }

    void failedPositionWriteIsReportedAndTheProgramStillEnds()
    {
        // config.ini that is a folder can never be written.
        QVERIFY(QDir(m_progDir.path()).mkdir(u"config.ini"_s));
        QStringList shown;
        // Records each dialog as "title|message". A dialog that is no MessageDialog leaves the
        // part after the bar empty, so it fails the comparison below instead of passing unnoticed.
        DialogHook::setHandler([&](QDialog *d) {
            auto *md = qobject_cast<MessageDialog *>(d);
            shown << d->windowTitle() + u"|"_s + (md ? md->messageLabel()->text() : QString());
            return 1;
        });
        Program program;
        program.form1->show();
        control<QPushButton>(*program.form1, u"Button6"_s)->click();
        // One failed write must give exactly one message; the checks after it show that the exit
        // went on all the same.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first(), u"Vestrel|Unable to write to "_s + ConfigPath());
        QVERIFY(shutdownRequested());
        QVERIFY(program.form1->isHidden());
    }

    void settingsButtonsShowOneWindow()
    {
        Program program;
        program.form1->show();
        control<QPushButton>(*program.form1, u"Button5"_s)->click();
        QTRY_VERIFY(program.form2->isVisible());
        control<QPushButton>(*program.form1, u"Button9"_s)->click();
        QVERIFY(program.form2->isVisible());
        int settingsWindows = 0;
        // Only visible settings windows count, because the Program also keeps the form while it is
        // hidden. A second instance made by the other button would bring the sum to 2.
        for (QWidget *w : QApplication::topLevelWidgets())
            settingsWindows += qobject_cast<TForm2 *>(w) && w->isVisible() ? 1 : 0;
        QCOMPARE(settingsWindows, 1);
    }

    void removalWithNothingTicked()
    {
        Program program;
        QStringList texts;
        DialogHook::setHandler([&](QDialog *d) {
            auto *md = qobject_cast<MessageDialog *>(d);
            texts << (md ? md->messageLabel()->text() : QString());
            return 1;
        });
        // No row ticked: nothing to ask about, no run.
        control<QPushButton>(*program.form1, u"Button7"_s)->click();
        QVERIFY(texts.isEmpty());
        // An idle lane shows that no worker was started; the missing dialog alone would not prove
        // it.
        QVERIFY(!program.form1->phoneApps()->appLane().busy());
        QCOMPARE(control<QProgressBar>(*program.form1, u"ProgressBar2"_s)->value(), 0);
    }

    // "Сканировать папки" searches the folders the settings list, on demand;
    // it can be pressed while they list one and no search runs.
    void scanFoldersButton()
    {
        // Declared before the Program, so the folder is deleted only after the Program that scans
        // it has been destroyed.
        QTemporaryDir apks;
        QVERIFY(apks.isValid());
        for (const QString &name : {u"a.apk"_s, u"b.apk"_s})
            QVERIFY(!test::makeApk(apks.path(), name).isEmpty());
        // Written before the Program is built, since the button's state is checked right after
        // construction. count=0 together with Dir_0 gives a list of one folder, as the enabled
        // button below confirms.
        QVERIFY(test::writeFile(ConfigPath(), "[DIRS]\ncount=0\nDir_0=" + apks.path().toUtf8() + "\n"));
        Program program;
        TForm1 &form = *program.form1;
        auto *scan = control<QPushButton>(form, u"Button2"_s);
        QVERIFY(scan->isEnabled());

        scan->click();
        // Read before any event is processed, so the click itself must disable the button. That
        // keeps a second press from starting another search while this one runs.
        QVERIFY(!scan->isEnabled());
        QTRY_COMPARE(form.apkList()->model()->rowCount(), 2);
        QTRY_VERIFY(scan->isEnabled());

        // It follows the settings window's list: emptied, then a folder added.
        control<QPushButton>(*program.form2, u"Button3"_s)->click();
        QVERIFY(!scan->isEnabled());
        // Adds the folder directly, without a folder dialog. The button has to follow at once,
        // with no wait in between.
        program.form2->appendFolder(apks.path());
        QVERIFY(scan->isEnabled());
    }

    // The second tab's "Очистить список" empties the list; a run going on
    // works on the rows by position, so it waits for that run.
    void clearPhoneList_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("idle") << false;
        QTest::newRow("during a run") << true;
    }

    // Fills everything the button has to reset (rows, a tick, images, status text and progress),
    // so each check at the end starts from a value that differs from the expected one.
    void clearPhoneList()
    {
        QFETCH(bool, running);
        Program program;
        TForm1 &form = *program.form1;
        PhoneAppsController &apps = *form.phoneApps();
        AppRow row;
        row.fileName = row.package = u"com.demo.a"_s;
        apps.appModel()->appendRows({row, row});
        apps.appModel()->setChecked(1, true);
        apps.appImages()->setImages(QList<QImage>(2, QImage(24, 24, QImage::Format_ARGB32)));
        auto *status = control<QLabel>(form, u"Label3"_s);
        status->setText(u"Готово"_s);
        control<QProgressBar>(form, u"ProgressBar2"_s)->setValue(50);

        std::atomic_bool release{false};
        // A failed check returns from the method early. The guard still lets the worker's loop
        // end, which would otherwise keep the lane busy for good.
        const auto releaseOnExit = qScopeGuard([&release] { release = true; });
        if (running) {
            // Stands in for a removal or listing run: it occupies the lane until the test sets the
            // flag.
            apps.appLane().start(new LambdaWorker([&release] {
                while (!release.load())
                    QThread::msleep(10);
            }));
            QTRY_VERIFY(apps.appLane().busy());
        }
        control<QPushButton>(form, u"Button11"_s)->click();
        if (running) {
            // Keeps the event loop turning for a moment while the lane is busy. If the click
            // cleared the list at once or through a queued call, the rows would be gone by the
            // next line.
            QTest::qWait(100);
            QCOMPARE(apps.appModel()->rowCount(), 2);
            release = true;
        }
        // Shared by both cases. When idle the list may be empty already; after a run, the clearing
        // comes only once the lane has become free.
        QTRY_COMPARE(apps.appModel()->rowCount(), 0);
        QCOMPARE(apps.appImages()->count(), 0);
        QCOMPARE(status->text().trimmed(), QString());
        QCOMPARE(control<QProgressBar>(form, u"ProgressBar2"_s)->value(), 0);
        // Rows listed again start unticked.
        apps.appModel()->appendRows({row});
        QVERIFY(!apps.appModel()->isChecked(0));
    }

    void fileMenuItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("open") << u"N5"_s << u"Открыть APK…"_s << QKeySequence(u"Ctrl+O"_s);
        QTest::newRow("search") << u"N6"_s << u"Поиск в папке…"_s << QKeySequence();
        QTest::newRow("exit") << u"N7"_s << u"Выход"_s << QKeySequence(u"Ctrl+Q"_s);
    }

    void fileMenuItems()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        Program program;
        TForm1 &form = *program.form1;
        QAction *item = control<QAction>(form, name);
        QCOMPARE(item->text(), text);
        QCOMPARE(item->shortcut(), shortcut);
        // Finding the action somewhere in the form is not enough: it must hang in the File menu.
        QVERIFY(control<QMenu>(form, u"N1"_s)->actions().contains(item));
    }

    void fileMenuOpensItsList()
    {
        Program program;
        TForm1 &form = *program.form1;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QMenuBar *bar = form.menuBar();
        auto *file = control<QMenu>(form, u"N1"_s);
        // actionGeometry() is in the menu bar's coordinates, which is what mouseClick() expects
        // for that widget.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        // QCOMPARE wants both sides to have the same type, hence the cast from QMenu to QWidget.
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(file));
        file->close();
        // The menu bar keeps its height: the window's fixed layout stays.
        QCOMPARE(form.centralWidget()->geometry().size(), QSize(726, 431));
    }

    // The list's context menu acts on the row it was opened on.
    void apkRowMenu()
    {
        Program program;
        TForm1 &form = *program.form1;
        ApkListModel *model = form.apkList()->model();
        std::vector<ApkRow> apks(3);
        for (size_t i = 0; i < apks.size(); ++i) {
            apks[i].filePath = u"/apks/a%1.apk"_s.arg(i);
            apks[i].packageName = u"org.example.a%1"_s.arg(i);
        }
        apks[2].packageName.clear(); // a file that could not be read
        model->appendRows(std::move(apks));
        QImage red(24, 24, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        QImage blue = red;
        blue.fill(Qt::blue);
        // One image for each row, in row order. Only the last is blue, so after row 1 is removed
        // the colour tells whether its own image went or a neighbour's.
        form.apkList()->images()->setImages(QList<QImage>{red, red, blue});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *view = control<QTableView>(form, u"sListView1"_s);
        // What the mouse's right button asks for brings up the menu of the row under it,
        // which is the model's row 1 when a search shows it first.
        auto *search = control<QLineEdit>(form, u"FilterEdit1"_s);
        // Leaves a1.apk as the only row on show, so the view's row 0 is the model's row 1. A menu
        // that used the view's number directly would copy org.example.a0.
        search->setText(u"a1"_s);
        emit view->customContextMenuRequested(view->visualRect(view->model()->index(0, 1)).center());
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), u"apkRowMenu"_s);
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{u"Открыть папку с файлом"_s, u"Копировать имя пакета"_s, u"Убрать из списка"_s}));
        menu->findChild<QAction *>(u"copyPackage"_s)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"org.example.a1"_s);
        menu->close();
        // With the search cleared, view rows and model rows agree again, so the numbers given to
        // rowMenu() below are plain list positions.
        search->clear();

        UrlCatcher opened;
        QDesktopServices::setUrlHandler(u"file"_s, &opened, "open");
        // Created after "opened", so it runs before that object is destroyed and the desktop
        // services never keep a handler that no longer exists.
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"file"_s); });
        // The caller owns the menu rowMenu() returns, hence the unique_ptr here and in the calls
        // below.
        std::unique_ptr<QMenu> first(form.apkList()->rowMenu(0));
        first->findChild<QAction *>(u"openFolder"_s)->trigger();
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(u"/apks"_s)});
        // Row 2 has no package name: the item is still in the menu but disabled.
        QVERIFY(
            !std::unique_ptr<QMenu>(form.apkList()->rowMenu(2))->findChild<QAction *>(u"copyPackage"_s)->isEnabled());

        // Removed, the row's image goes with it: the rows below keep theirs.
        std::unique_ptr<QMenu>(form.apkList()->rowMenu(1))->findChild<QAction *>(u"removeRow"_s)->trigger();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->row(0).filePath, u"/apks/a0.apk"_s);
        QCOMPARE(model->row(1).filePath, u"/apks/a2.apk"_s);
        // The lookup by path has to move along with the rows: a2.apk was at 2 and is now found at
        // 1.
        QCOMPARE(model->findPath(u"/apks/a2.apk"_s), 1);
        QCOMPARE(form.apkList()->images()->count(), 2);
        QCOMPARE(form.apkList()->images()->image(1).pixelColor(12, 12), QColor(Qt::blue));
        QCOMPARE(control<QLabel>(form, u"Label1"_s)->text(), u"Файлов найдено: 2"_s);
        // Two rows are left, so 2 is one past the end, and the result is null instead of an empty
        // menu.
        QVERIFY(!form.apkList()->rowMenu(2));
    }

    void appRowMenuCopiesThePackage()
    {
        Program program;
        TForm1 &form = *program.form1;
        // Each line has the form "package:<path>=<name>", and the name after the equals sign is
        // what the menu must copy. The row from the plain listing goes last and becomes row 2.
        form.phoneApps()->appModel()->appendRows(appRowsFromPackageList(
            {u"package:/data/app/a/base.apk=org.example.a"_s, u"package:/data/app/b/base.apk=org.example.b"_s}));
        form.phoneApps()->appModel()->appendRows(appRowsFromListing({u"c.apk"_s}));
        control<QTabWidget>(form, u"sPageControl1"_s)->setCurrentIndex(1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *view = control<QTableView>(form, u"sListView2"_s);
        emit view->customContextMenuRequested(view->visualRect(view->model()->index(1, 1)).center());
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), u"appRowMenu"_s);
        QAction *copy = menu->findChild<QAction *>(u"copyPackage"_s);
        QCOMPARE(copy->text(), u"Копировать имя пакета"_s);
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"org.example.b"_s);
        menu->close();
        // A row listed by file name only names no package.
        QVERIFY(
            !std::unique_ptr<QMenu>(form.phoneApps()->rowMenu(2))->findChild<QAction *>(u"copyPackage"_s)->isEnabled());
    }

    void aboutIsModal()
    {
        Program program;
        program.form1->show();
        bool wasModal = false;
        // Triggering N3 has to block in the dialog's own event loop. The timer is queued
        // beforehand and fires inside that loop, where it notes the state and closes the dialog so
        // that trigger() can return. If the dialog did not block, trigger() would return before
        // the timer ran and wasModal would stay false.
        QTimer::singleShot(0, program.form3.get(), [&] {
            wasModal = program.form3->isVisible() && program.form3->isModal();
            program.form3->close();
        });
        control<QAction>(*program.form1, u"N3"_s)->trigger();
        QVERIFY(wasModal);
    }

    void closingWhileAWorkerRunsEndsItsChildAndReturnsPromptly()
    {
        // A tool that would run for five minutes, started by a worker. Waiting it out
        // would take far longer than any of the limits below, so they can be generous
        // for a busy machine and still tell ending the child from waiting for it.
        constexpr int toolRunsMs = 300000;
        // 300000 / 10 = 30000 ms, a tenth of the tool's running time.
        constexpr int limitMs = toolRunsMs / 10;
        const QString tool = m_progDir.filePath(u"slowtool"_s);
        const QString pidFile = m_progDir.filePath(u"pid"_s);
        // The shell writes its own process id to the file named by its first argument. exec then
        // replaces the shell with sleep under the same id, so the number in the file is that of
        // the process that really waits.
        QVERIFY(test::writeFile(tool, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep " +
                                          QByteArray::number(toolRunsMs / 1000) + "\n"));
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Program program;
        TForm1 &form = *program.form1;
        form.show();
        // Atomic because the worker's thread sets it and the test's thread reads it.
        std::atomic<bool> touchedAfterClose{false};
        form.apkList()->iconLane().start(new LambdaWorker([&] {
            TextBuffer memo;
            // Blocks the worker until the tool ends, so the lines after it run only once the close
            // has ended the child. From then on runOnUi() must refuse and return false.
            RunDosInMemo(Command{tool, {pidFile}, QString()}, memo);
            // After the close the worker must not reach the window any more.
            if (runOnUi(&form, [] {}))
                touchedAfterClose = true;
        }));
        // The redirection creates the file before echo fills it, so its existence alone could mean
        // an empty read.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile) && QFile(pidFile).size() > 0, 20000);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t pid = f.readAll().trimmed().toInt();
        // toInt() gives 0 for text that is no number, and kill() takes 0 and negative values as
        // process groups, so the id is checked before it is used.
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and only tells whether the process exists. Without this check, a
        // tool that had ended by itself would look like one ended by the close.
        QCOMPARE(::kill(pid, 0), 0); // still running

        QElapsedTimer clock;
        clock.start();
        form.close();
        const qint64 took = clock.elapsed();
        // close() runs on this thread, so the measured time is how long the user would face a
        // window that does not respond.
        QVERIFY2(took < limitMs, qPrintable(QString::number(took)));
        // The child is ended, not left behind to run out its time.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, limitMs);
        // Once the lane is idle the worker has passed its runOnUi() call, so the flag read next is
        // final.
        QVERIFY(form.apkList()->iconLane().waitForIdle(limitMs));
        QVERIFY(!touchedAfterClose.load());
        QVERIFY(readConfig().contains(u"[pos]"_s));
    }
};

// The two Q_OBJECT classes are declared in a .cpp file, so the moc output has to be included after
// them; without it their meta-object code would be missing at link time.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
