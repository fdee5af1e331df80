/*
 * Drives the settings window together with the main window, through clicks and edits, against a
 * config.ini in a fresh program folder. A typical test writes the file, builds a Program, which
 * loads the settings as its windows are created, and shows TForm2, which loads them again. Button4
 * saves and hides the window, Button5 closes it without saving, and the results are read from the
 * widgets, from the file or from connection(). The file must be written before the Program is
 * built if the start is to see it. The dialog handler, the folder answers and the simulated write
 * failure outlive a single test, so init() and cleanup() set and clear them.
 */
#include "apklist/ApkListModel.h"
#include "common/Shutdown.h"
#include "lists/ImageList.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "settings/ui/TForm2.h"
#include "shell/TForm1.h"
#include "shell/TForm3.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"
#include "support/TestFiles.h"
#include "widgets/Dialogs.h"
#include "widgets/FolderDialog.h"
#include "widgets/RadioGroup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

using namespace vestrel;
using namespace Qt::StringLiterals;
using vestrel::test::control;
using vestrel::test::Program;

namespace {

// Opening for writing only truncates the file, so earlier content is gone. The file is closed when
// the function returns, which puts the text on disk before a Program reads it. A failed QVERIFY
// leaves only this helper, not the calling test.
void writeConfig(const QByteArray &text)
{
    QFile file(ConfigPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A missing file and an empty one both give an empty array; tests that care about the difference
// use QFile::exists().
QByteArray readConfig()
{
    QFile file(ConfigPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The marker tells a missing key from one stored with an empty value. Both would be empty text if
// the default were empty.
QString stored(const QString &section, const QString &key)
{
    return IniFile(ConfigPath()).readString(section, key, u"<missing>"_s);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    test::ProgramFolder m_progDir;
    QStringList m_errors; // caption|text of each error box

    // A folder with garbage .apk files: aapt reads nothing, the rows are still made.
    QString apkFolder(const QString &name, const QStringList &files)
    {
        // A file name may contain a subfolder, such as "sub/two.APK". The returned folder is the
        // prefix that tests use to build expected paths.
        const QString folder = m_progDir.filePath(name);
        for (const QString &file : files)
            test::makeApk(folder, file, "not an archive");
        return folder;
    }

    // Workers reach the window through the UI thread, so the test waits in the event loop.
    static void waitForWorkers(TForm1 &form)
    {
        // The two lanes and the icon worker are separate, so all three have to be idle. The macro
        // runs the event loop while it waits, up to 60 seconds. On a timeout it returns from this
        // helper only, and the calling test goes on.
        QTRY_VERIFY_WITH_TIMEOUT(!form.apkList()->scanLane().busy() && !form.apkList()->iconLane().busy() &&
                                     !form.apkList()->iconWorker(),
                                 60000);
    }

private slots:
    void initTestCase()
    {
        // The program's title, the caption of its error boxes.
        QApplication::setApplicationName(u"Vestrel"_s);
        // The expected entries of m_errors begin with this name, as in "Vestrel|Unable to write to
        // ...".
        QApplication::setApplicationDisplayName(u"Vestrel"_s);
    }

    void init()
    {
        resetShutdownForTesting();
        // A fresh program folder: the default icon, an empty icon cache, no config.ini.
        QVERIFY(m_progDir.reset());
        m_errors.clear();
        // Dialogs are answered here at once, so a test never waits for a user. Each one is
        // recorded as "caption|text"; a dialog that is not a MessageDialog leaves the part after
        // the bar empty. Tests compare m_errors with an empty list to show that nothing popped up.
        DialogHook::setHandler([this](QDialog *d) {
            auto *md = qobject_cast<MessageDialog *>(d);
            m_errors << d->windowTitle() + u"|"_s + (md ? md->messageLabel()->text() : QString());
            return ModalResult::Ok;
        });
    }

    void cleanup()
    {
        // pairing() installs a handler that refers to a list on its own stack, so no handler may
        // remain once a test is over.
        DialogHook::clearHandler();
        clearFolderAnswersForTesting();
        IniFile::setWriteFailureForTesting({});
    }

    // Code pairing is offered only where the installed adb has `adb pair`;
    // the code reaches adb through its prompt, never its command line.
    void pairing_data()
    {
        QTest::addColumn<bool>("canPair");
        QTest::newRow("adb without pair") << false;
        QTest::newRow("adb with pair") << true;
    }

    void pairing()
    {
        QFETCH(bool, canPair);
        const QString log = m_progDir.filePath(u"pair.log"_s);
        if (canPair) {
            // A tool beside the program wins over the one on the search path.
            const QString adb = m_progDir.filePath(u"adb"_s);
            // A shell script plays adb. For "help" it prints the line that tells the program
            // pairing exists. For "pair" it reads the code from its standard input and logs three
            // things: the number of arguments, the address and the code.
            QVERIFY(
                test::writeFile(adb, "#!/bin/sh\n"
                                     "case \"$1\" in\n"
                                     "help) printf ' pair HOST[:PORT] [PAIRING CODE]\\n     pair with a device\\n' ;;\n"
                                     "pair) printf 'Enter pairing code: '; read code; echo \"$# $2 $code\" > \"" +
                                         QFile::encodeName(log) +
                                         "\"; echo \"Successfully paired to $2 [guid=adb-X]\" ;;\n"
                                         "esac\n"));
            // The script needs the execute permission, or it could not be started as a program.
            QVERIFY(QFile::setPermissions(adb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        Program program;
        TForm2 &form = *program.form2;
        form.show();
        // The probe for pairing support runs in the background, so the state of Button6 means
        // nothing until it is done.
        QTRY_VERIFY_WITH_TIMEOUT(program.form1->settings()->pairingProbeDone(), 20000);
        // isHidden() looks at the button's own state. isVisible() would also depend on its
        // parents, for instance on which tab is in front.
        QCOMPARE(!form.Button6->isHidden(), canPair);
        if (!canPair)
            return;

        QStringList messages;
        // Replaces the handler from init(). Message boxes are collected and confirmed; the only
        // other dialog expected is the pairing prompt, whose two fields are filled in before it is
        // accepted.
        DialogHook::setHandler([&messages](QDialog *d) {
            if (auto *md = qobject_cast<MessageDialog *>(d)) {
                messages << md->messageLabel()->text();
                return int(ModalResult::Ok);
            }
            d->findChild<QLineEdit *>(u"PairAddress"_s)->setText(u"192.168.1.5:37099"_s);
            d->findChild<QLineEdit *>(u"PairCode"_s)->setText(u"123456"_s);
            return int(QDialog::Accepted);
        });
        form.Button6->click();
        // The result message appears only after adb has ended, so the test waits for it instead of
        // checking right after the click.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 20000);
        QVERIFY2(messages.first().startsWith(u"Телефон сопряжён с 192.168.1.5:37099"_s), qPrintable(messages.first()));
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The script saw two arguments, "pair" and the address. A code passed on the command line
        // would have made it three; here the code came through the prompt.
        QCOMPARE(written.readAll().trimmed(), QByteArray("2 192.168.1.5:37099 123456"));
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        // Positions are relative to the direct parent. Edit1 at (40, 16) sits in GroupBox1 at (0,
        // 83), so on the tab page it is at (40, 99).
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::newRow("PageControl1") << u"PageControl1"_s << u"Form2"_s << QRect(0, 0, 417, 268) << QString();
        QTest::newRow("RadioGroup1") << u"RadioGroup1"_s << u"TabSheet1"_s << QRect(0, 3, 185, 62)
                                     << u"Подключаться по "_s;
        QTest::newRow("GroupBox1") << u"GroupBox1"_s << u"TabSheet1"_s << QRect(0, 83, 185, 86) << u"Настройки Wifi:"_s;
        QTest::newRow("Label2") << u"Label2"_s << u"GroupBox1"_s << QRect(3, 19, 14, 13) << u"IP:"_s;
        QTest::newRow("Edit1") << u"Edit1"_s << u"GroupBox1"_s << QRect(40, 16, 130, 21) << u"127.0.0.1"_s;
        QTest::newRow("Label1") << u"Label1"_s << u"GroupBox1"_s << QRect(3, 56, 35, 13) << u"Порт:"_s;
        QTest::newRow("Edit2") << u"Edit2"_s << u"GroupBox1"_s << QRect(40, 53, 130, 21) << u"5555"_s;
        QTest::newRow("GroupBox2") << u"GroupBox2"_s << u"TabSheet2"_s << QRect(1, 3, 406, 241)
                                   << u"Настройки сканирования"_s;
        QTest::newRow("CheckBox1") << u"CheckBox1"_s << u"GroupBox2"_s << QRect(3, 16, 190, 17)
                                   << u"Сканировать папки при запуске"_s;
        QTest::newRow("GroupBox3") << u"GroupBox3"_s << u"GroupBox2"_s << QRect(0, 39, 406, 198) << u"При запуске"_s;
        QTest::newRow("sListView1") << u"sListView1"_s << u"GroupBox3"_s << QRect(0, 14, 406, 150) << QString();
        QTest::newRow("Button1") << u"Button1"_s << u"GroupBox3"_s << QRect(2, 170, 75, 20) << u"Добавить"_s;
        QTest::newRow("Button2") << u"Button2"_s << u"GroupBox3"_s << QRect(86, 170, 111, 20) << u"Удалить выбранное"_s;
        QTest::newRow("Button3") << u"Button3"_s << u"GroupBox3"_s << QRect(205, 170, 97, 20) << u"Очистить список"_s;
        QTest::newRow("CheckBox2") << u"CheckBox2"_s << u"TabSheet3"_s << QRect(3, 3, 158, 17)
                                   << u"Сохранять позицию окна"_s;
        QTest::newRow("Button4") << u"Button4"_s << u"Form2"_s << QRect(249, 268, 75, 23) << u"Сохранить"_s;
        QTest::newRow("Button5") << u"Button5"_s << u"Form2"_s << QRect(330, 270, 75, 23) << u"Закрыть"_s;
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        Program program;
        // Widgets are looked up by object name, so renaming one breaks its row. The window is
        // never shown: geometry and texts have to be right from creation, with no config.ini
        // present.
        auto *widget = program.form2->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), place);
        QCOMPARE(test::shownText(widget), text);
    }

    void window()
    {
        Program program;
        TForm2 &form = *program.form2;
        QCOMPARE(form.windowTitle(), u"Настройки"_s);
        QCOMPARE(form.size(), QSize(413, 299));
        // The form is a child object of the main window yet a window of its own. It starts hidden
        // and does not block the main window while open.
        QVERIFY(form.isWindow());
        QVERIFY(form.isHidden());
        QVERIFY(!form.isModal());
        QCOMPARE(form.PageControl1->count(), 3);
        QCOMPARE(form.PageControl1->tabText(0), u"Подключение"_s);
        QCOMPARE(form.PageControl1->tabText(1), u"Сканирование"_s);
        QCOMPARE(form.PageControl1->tabText(2), u"Прочее"_s);
        QCOMPARE(form.PageControl1->currentIndex(), 0);
        QCOMPARE(form.RadioGroup1->count(), 2);
        QCOMPARE(form.RadioGroup1->button(0)->text(), u"USB"_s);
        QCOMPARE(form.RadioGroup1->button(1)->text(), u"WiFi"_s);
        // Without config.ini the list still has one row, "none", so item(0) exists. Ticking is
        // needed for removal and editing for changing a path in place.
        QVERIFY(form.sListView1->item(0)->flags() & Qt::ItemIsUserCheckable);
        QVERIFY(form.sListView1->item(0)->flags() & Qt::ItemIsEditable);
    }

    // First start without config.ini: defaults everywhere, nothing written.
    void firstStartWithoutFile()
    {
        Program program;
        TForm1 &main = *program.form1;
        TForm2 &form = *program.form2;
        // Created, not yet shown: the WiFi-group rule has not run.
        QVERIFY(form.GroupBox1->isEnabled());
        QCOMPARE(control<RadioGroup>(main, u"RadioGroup1"_s)->itemIndex(), 0); // "В телефон", not the SD card
        // The connection is already filled before the settings window has been shown once.
        QCOMPARE(connection(), (Connection{u"127.0.0.1"_s, u"5555"_s}));

        // This is Button5 of the main window, which opens the settings; Button5 of the settings
        // form closes them.
        control<QPushButton>(main, u"Button5"_s)->click();
        QVERIFY(form.isVisible());
        QCOMPARE(form.RadioGroup1->itemIndex(), 0);
        QVERIFY(!form.wifiSelected());
        // The rule runs on showing. USB is selected, so the address fields are disabled.
        QVERIFY(!form.GroupBox1->isEnabled());
        QCOMPARE(form.Edit1->text(), u"127.0.0.1"_s);
        QCOMPARE(form.Edit2->text(), u"5555"_s);
        QVERIFY(!form.CheckBox1->isChecked());
        QVERIFY(!form.CheckBox2->isChecked());
        QCOMPARE(form.folders(), QStringList{u"none"_s});
        QCOMPARE(form.sListView1->item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(control<RadioGroup>(main, u"RadioGroup1"_s)->itemIndex(), 0);
        QCOMPARE(m_errors, QStringList());
        QVERIFY(!QFile::exists(ConfigPath()));
    }

    // "Сохранить" at once stores the defaults, the list's one "none" row and the
    // main window's position; then the window hides.
    void saveRightAway()
    {
        Program program;
        TForm1 &main = *program.form1;
        // The two coordinates differ on purpose, so that swapping top and left cannot pass
        // unnoticed.
        main.move(120, 80);
        program.form2->show();
        program.form2->Button4->click();
        QVERIFY(program.form2->isHidden());
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(stored(u"Options"_s, u"POS"_s), u"0"_s);
        QCOMPARE(stored(u"Options"_s, u"scan"_s), u"0"_s);
        QCOMPARE(stored(u"Options"_s, u"USB"_s), u"1"_s);
        QCOMPARE(stored(u"Options"_s, u"IP"_s), u"127.0.0.1"_s);
        QCOMPARE(stored(u"Options"_s, u"port"_s), u"5555"_s);
        // One row is stored as count 0, the index of the last row.
        QCOMPARE(stored(u"DIRS"_s, u"count"_s), u"0"_s);
        QCOMPARE(stored(u"DIRS"_s, u"Dir_0"_s), u"none"_s);
        // The keys are crossed: "x" takes the window's top and "y" its left. A window at (120, 80)
        // is stored as x=80 and y=120.
        QCOMPARE(stored(u"pos"_s, u"x"_s), QString::number(main.y()));
        QCOMPARE(stored(u"pos"_s, u"y"_s), QString::number(main.x()));
        QCOMPARE(main.settings()->winTop(), main.y());
        QCOMPARE(main.settings()->winLeft(), main.x());
    }

    // What one run saves, the next run shows; the install target "Спрашивать"
    // comes back as "На SD карту".
    void savedSettingsReadBack()
    {
        // The same folder appears twice, because duplicates must survive a save, and one path is
        // not ASCII, to cover the text encoding.
        const QStringList folders{u"/srv/apk"_s, u"/home/пользователь/Загрузки"_s, u"/srv/apk"_s};
        {
            // The block ends the first run before the second one begins, so the second Program has
            // to load its settings anew.
            Program program;
            TForm2 &form = *program.form2;
            form.show();
            form.CheckBox1->setChecked(true);
            form.CheckBox2->setChecked(true);
            form.Edit1->setText(u"192.168.0.7"_s);
            form.Edit2->setText(u" 5556"_s);
            form.setFolders(folders);
            control<RadioGroup>(*program.form1, u"RadioGroup1"_s)->setItemIndex(2);
            form.Button4->click();
            QCOMPARE(m_errors, QStringList());
        }
        // The stored value only tells the phone's memory from the rest. Index 2 is saved as USB=0,
        // and USB=0 is shown as index 1 in the next run.
        QCOMPARE(stored(u"Options"_s, u"USB"_s), u"0"_s);
        Program program;
        TForm2 &form = *program.form2;
        form.show();
        QVERIFY(form.CheckBox1->isChecked());
        QVERIFY(form.CheckBox2->isChecked());
        QCOMPARE(form.Edit1->text(), u"192.168.0.7"_s);
        QCOMPARE(form.Edit2->text(), u"5556"_s); // blanks around a value are not kept
        QCOMPARE(form.folders(), folders);
        QCOMPARE(control<RadioGroup>(*program.form1, u"RadioGroup1"_s)->itemIndex(), 1);
        QCOMPARE(SavePosFlag, true);
        QCOMPARE(ScanAtStartFlag, true);
        QCOMPARE(UsbFlag, false);
    }

    // Each showing puts the main window's install target back to the stored one.
    void showingResetsInstallTarget()
    {
        writeConfig("[Options]\nUSB=1\n");
        Program program;
        // A choice made in the main window but not saved is undone by the next showing, which
        // follows USB=1 back to index 0.
        control<RadioGroup>(*program.form1, u"RadioGroup1"_s)->setItemIndex(1);
        program.form2->show();
        QCOMPARE(control<RadioGroup>(*program.form1, u"RadioGroup1"_s)->itemIndex(), 0);
        program.form2->hide();
        // The file is changed while the program runs. The next showing picks that up, so the
        // settings are read again each time and not kept from the start.
        writeConfig("[Options]\nUSB=0\n");
        program.form2->show();
        QCOMPARE(control<RadioGroup>(*program.form1, u"RadioGroup1"_s)->itemIndex(), 1);
    }

    // Workers use the connection of the last load or save: a saved address
    // takes effect at once, an unsaved edit does not.
    void connectionFollowsLoadsAndSaves()
    {
        writeConfig("[Options]\nIP=10.0.0.1\nport=5555\n");
        Program program;
        TForm2 &form = *program.form2;
        // Loaded from the file at creation, with the settings window still hidden.
        QCOMPARE(connection(), (Connection{u"10.0.0.1"_s, u"5555"_s}));
        form.show();
        form.Edit1->setText(u"10.0.0.2"_s);
        // Typing alone leaves the published address as it was; only a load or a save replaces it.
        QCOMPARE(connection().ip, u"10.0.0.1"_s);
        form.Edit2->setText(u"5556"_s);
        form.Button4->click();
        QCOMPARE(stored(u"Options"_s, u"IP"_s), u"10.0.0.2"_s);
        QCOMPARE(connection(), (Connection{u"10.0.0.2"_s, u"5556"_s}));
        // The save has hidden the window, so this is a new showing and reads the file again. The
        // saved address must survive that round trip.
        form.show();
        QCOMPARE(connection().ip, u"10.0.0.2"_s);
    }

    // A missing "IP" key keeps whatever the field shows, unsaved edits too; an
    // empty one gives the empty text.
    void missingAndEmptyAddress()
    {
        // The port key is present but empty and the IP key is missing, which gives the two cases
        // different results in one file.
        writeConfig("[Options]\nport=\n");
        Program program;
        TForm2 &form = *program.form2;
        form.show();
        QCOMPARE(form.Edit2->text(), QString());
        form.Edit1->setText(u"5.5.5.5"_s);
        form.Button5->click();
        form.show();
        QCOMPARE(form.Edit1->text(), u"5.5.5.5"_s);
        // The text in the field serves as the default for the missing key, so the unsaved address
        // becomes the connection at the next load. The empty port is taken as it is.
        QCOMPARE(connection(), (Connection{u"5.5.5.5"_s, QString()}));
    }

    void folderCount_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");
        QTest::newRow("-1") << QByteArray("-1") << QStringList() << QString();
        QTest::newRow("2 with one key") << QByteArray("2") << QStringList{u"/a"_s, u"none"_s, u"none"_s} << QString();
        QTest::newRow("abc") << QByteArray("abc") << QStringList() << u"''abc'' is not a valid integer value"_s;
    }

    // After a "count" error the values before it stay applied, the list is
    // empty and the WiFi-group rule is skipped for that showing.
    void folderCount()
    {
        QFETCH(QByteArray, count);
        QFETCH(QString, error);
        // The address stands in the file along with the count, so the test can tell whether a bad
        // count also stops the values around it.
        writeConfig("[Options]\nIP=10.1.1.1\n[DIRS]\ncount=" + count + "\nDir_0=/a\n");
        Program program;
        TForm2 &form = *program.form2;
        // The list is filled at creation. The same check after show() makes sure that loading
        // again replaces the rows instead of adding to them.
        QTEST(form.folders(), "rows");
        form.show();
        QTEST(form.folders(), "rows");
        QCOMPARE(form.Edit1->text(), u"10.1.1.1"_s);
        QCOMPARE(connection().ip, u"10.1.1.1"_s);
        QCOMPARE(form.RadioGroup1->itemIndex(), 0);
        // Enabled since creation; the rule would have disabled it.
        QCOMPARE(form.GroupBox1->isEnabled(), !error.isEmpty());
        const QStringList expected = error.isEmpty() ? QStringList() : QStringList(2, u"Vestrel|"_s + error);
        QCOMPARE(m_errors, expected); // at creation and at the showing
    }

    // Save three folders, remove two and save again: "count" and the first key
    // are rewritten, the keys above stay unread.
    void threeFoldersThenOne()
    {
        Program program;
        TForm2 &form = *program.form2;
        form.show();
        // Clears the "none" row that a start without config.ini puts into the list; it would
        // otherwise be saved as the first folder.
        form.Button3->click();
        for (const QString &folder : {u"/f0"_s, u"/f1"_s, u"/f2"_s}) {
            // The folder chooser is answered by this call, so the answer is set anew before each
            // click.
            setNextFolderForTesting(folder);
            form.Button1->click();
        }
        QCOMPARE(form.folders(), (QStringList{u"/f0"_s, u"/f1"_s, u"/f2"_s}));
        form.Button4->click();
        form.show();
        QCOMPARE(form.folders(), (QStringList{u"/f0"_s, u"/f1"_s, u"/f2"_s}));
        // The first and the last of three rows are ticked. Removing row 0 shifts the others up, so
        // a removal that used old indices would take the wrong row.
        form.sListView1->item(0)->setCheckState(Qt::Checked);
        form.sListView1->item(2)->setCheckState(Qt::Checked);
        form.Button2->click();
        QCOMPARE(form.folders(), QStringList{u"/f1"_s});
        form.Button4->click();
        // The second save writes count=0 and Dir_0=/f1. Dir_1 and Dir_2 still hold "/f1" and "/f2"
        // from the first save, and count keeps them out of the list shown next.
        QCOMPARE(stored(u"DIRS"_s, u"count"_s), u"0"_s);
        QCOMPARE(stored(u"DIRS"_s, u"Dir_0"_s), u"/f1"_s);
        QCOMPARE(stored(u"DIRS"_s, u"Dir_1"_s), u"/f1"_s);
        QCOMPARE(stored(u"DIRS"_s, u"Dir_2"_s), u"/f2"_s);
        form.show();
        QCOMPARE(form.folders(), QStringList{u"/f1"_s});
    }

    void folderListEditing()
    {
        Program program;
        TForm2 &form = *program.form2;
        form.show();
        QListWidget *list = form.sListView1;

        // A cancelled chooser adds nothing; the same folder can be added twice.
        setNextFolderForTesting(std::nullopt);
        form.Button1->click();
        QCOMPARE(form.folders(), QStringList{u"none"_s});
        setNextFolderForTesting(u"/data/apk"_s);
        form.Button1->click();
        setNextFolderForTesting(u"/data/apk"_s);
        form.Button1->click();
        QCOMPARE(form.folders(), (QStringList{u"none"_s, u"/data/apk"_s, u"/data/apk"_s}));
        // Added rows start unticked, so the next click on Button2 cannot remove them by accident.
        QCOMPARE(list->item(2)->checkState(), Qt::Unchecked);

        // Only ticked rows go; the highlighted row plays no part.
        list->setCurrentRow(1);
        form.Button2->click();
        QCOMPARE(list->count(), 3);
        list->item(0)->setCheckState(Qt::Checked);
        form.Button2->click();
        QCOMPARE(form.folders(), (QStringList{u"/data/apk"_s, u"/data/apk"_s}));

        // A caption edited in place is what "Сохранить" stores.
        list->setCurrentRow(1);
        // Opens the in-place editor, a line edit that the view creates as a child of its viewport;
        // the next line finds it there.
        list->editItem(list->item(1));
        auto *editor = list->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        // Selecting the old path lets the typed text replace it instead of being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, u"/data/edited"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        // Qt's item delegate commits the text after Return through a queued call, so the new
        // caption arrives only once the event loop has run.
        QTRY_COMPARE(form.folders(), (QStringList{u"/data/apk"_s, u"/data/edited"_s}));
        form.Button4->click();
        QCOMPARE(stored(u"DIRS"_s, u"Dir_1"_s), u"/data/edited"_s);

        // All rows ticked, or a cleared list: nothing left, saved as -1.
        form.show();
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Checked);
        form.Button2->click();
        QCOMPARE(list->count(), 0);
        // Puts a row back so that Button3 has something to clear.
        form.setFolders({u"/x"_s});
        form.Button3->click();
        QCOMPARE(list->count(), 0);
        form.Button4->click();
        QCOMPARE(stored(u"DIRS"_s, u"count"_s), u"-1"_s);
        form.show();
        QCOMPARE(list->count(), 0);
    }

    // "WiFi" enables the address fields, "USB" disables them; the choice is not
    // stored but survives hiding, while unsaved edits do not.
    void wifiGroupRule()
    {
        writeConfig("[Options]\nIP=10.0.0.1\n");
        Program program;
        TForm2 &form = *program.form2;
        form.show();
        QVERIFY(!form.GroupBox1->isEnabled());
        form.RadioGroup1->button(1)->click();
        QVERIFY(form.wifiSelected());
        QVERIFY(form.GroupBox1->isEnabled());
        form.RadioGroup1->button(0)->click();
        QVERIFY(!form.GroupBox1->isEnabled());
        // Disabling the group leaves the texts alone: the address from the file and the default
        // port, which the file does not set.
        QCOMPARE(form.Edit1->text(), u"10.0.0.1"_s);
        QCOMPARE(form.Edit2->text(), u"5555"_s);

        form.RadioGroup1->button(1)->click();
        form.Edit1->setText(u"10.0.0.99"_s);
        form.CheckBox1->setChecked(true);
        // Taken after the edits and before closing, so the comparison shows that closing writes
        // none of them.
        const QByteArray before = readConfig();
        form.Button5->click(); // "Закрыть"
        QVERIFY(form.isHidden());
        QCOMPARE(readConfig(), before);
        form.show();
        // The connection type has no key in the file, so it keeps the value of the running window.
        QVERIFY(form.wifiSelected());
        QVERIFY(form.GroupBox1->isEnabled());
        // The IP key exists here, so the showing overwrites the unsaved edit. With the key missing
        // the edit would stay, as missingAndEmptyAddress() shows.
        QCOMPARE(form.Edit1->text(), u"10.0.0.1"_s);
        QVERIFY(!form.CheckBox1->isChecked());
    }

    // The title bar's close box hides the window, writes nothing, and the same
    // window comes back.
    void closeBoxHides()
    {
        Program program;
        // The guarded pointer turns null if closing deletes the form, so the check after close()
        // can prove that it was only hidden.
        QPointer<TForm2> form = program.form2.get();
        form->show();
        QVERIFY(form->close());
        QVERIFY(form);
        QVERIFY(form->isHidden());
        QVERIFY(!QFile::exists(ConfigPath()));
        control<QPushButton>(*program.form1, u"Button9"_s)->click(); // "Настройки" of the second tab
        QVERIFY(form->isVisible());
        // Opening from the other button must reuse the existing form, not add a second one.
        QCOMPARE(program.form1->findChildren<TForm2 *>().size(), 1);
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::newRow("centred") << QPoint(150, 100);
        // From here centring would give a position left of and above the desktop, so the lower
        // limits in the expected point take effect.
        QTest::newRow("kept within the desktop") << QPoint(-600, -500);
    }

    // Centred over the main window the first time, later where it was left.
    void placement()
    {
        QFETCH(QPoint, mainAt);
        Program program;
        TForm1 &main = *program.form1;
        TForm2 &form = *program.form2;
        main.move(mainAt);
        const QRect m = main.frameGeometry();
        const QRect desktop = main.screen()->availableVirtualGeometry();
        // For a main window 813 wide at left 150 and a form 413 wide, the left edge is 150 + (813
        // - 413) / 2 = 350. Only the left and top edges are limited to the desktop.
        const QPoint expected(std::max(desktop.left(), m.left() + (m.width() - form.width()) / 2),
                              std::max(desktop.top(), m.top() + (m.height() - form.height()) / 2));
        form.show();
        QCOMPARE(form.pos(), expected);
        form.move(30, 40);
        form.hide();
        // The main window moves while the form is hidden. A second centring would follow it; the
        // form has to return to (30, 40) instead.
        main.move(mainAt + QPoint(50, 50));
        form.show();
        QCOMPARE(form.pos(), QPoint(30, 40));
    }

    void startupPosition_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("restored");
        // Here the point is in normal order, so x=100 and y=300 in the file become (300, 100).
        QTest::addColumn<QPoint>("at"); // left, top
        QTest::newRow("x is the top") << QByteArray("[Options]\nPOS=1\n[pos]\nx=100\ny=300\n") << true
                                      << QPoint(300, 100);
        QTest::newRow("no pos section") << QByteArray("[Options]\nPOS=1\n") << true << QPoint(0, 0);
        QTest::newRow("POS off") << QByteArray("[Options]\nPOS=0\n[pos]\nx=100\ny=300\n") << false << QPoint(77, 66);
    }

    void startupPosition()
    {
        QFETCH(QByteArray, config);
        QFETCH(QPoint, at);
        writeConfig(config);
        Program program;
        TForm1 &main = *program.form1;
        // Puts the window somewhere else first, so a restored position can be told from an
        // untouched one. With POS=0 it must still be here after showing.
        main.move(77, 66);
        main.show();
        QTRY_COMPARE(main.pos(), at);
        QTEST(SavePosFlag, "restored");
        // The remembered top and left are compared only when a position was restored.
        if (SavePosFlag) {
            QCOMPARE(main.settings()->winTop(), at.y());
            QCOMPARE(main.settings()->winLeft(), at.x());
        }
        QVERIFY(!main.apkList()->iconWorker()); // no scan, no icon run
    }

    // The listed folders are searched in order at start, an empty path is passed
    // over, and one icon run follows.
    void startupScan()
    {
        // The names cover three rules of the search: subfolders are included, the case of the
        // extension does not matter, and other files are passed over.
        const QString a = apkFolder(u"a"_s, {u"one.apk"_s, u"sub/two.APK"_s, u"notes.txt"_s});
        const QString b = apkFolder(u"b b"_s, {u"three.apk"_s});
        // With count=3 the indices 0 to 3 are read. Dir_1 is empty and Dir_3 is missing, so only
        // the two real folders add files, 2 + 1 = 3 rows.
        writeConfig("[Options]\nscan=1\n[DIRS]\ncount=3\nDir_0=" + a.toUtf8() + "\nDir_1=\nDir_2=" + b.toUtf8() + "\n");
        Program program;
        TForm1 &main = *program.form1;
        // The scan starts with the first showing of the main window, not with its creation.
        main.show();
        QTRY_COMPARE_WITH_TIMEOUT(main.apkList()->model()->rowCount(), 3, 60000);
        QStringList paths;
        for (int r = 0; r < 3; ++r)
            paths << QDir::fromNativeSeparators(main.apkList()->model()->row(r).filePath);
        // The order is part of the result: folder a with its subfolder comes first, then folder b,
        // as in the list.
        QCOMPARE(paths, (QStringList{a + u"/one.apk"_s, a + u"/sub/two.APK"_s, b + u"/three.apk"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(main.apkList()->filesFound(), 3, 60000);
        QCOMPARE(control<QLabel>(main, u"Label1"_s)->text(), u"Файлов найдено: 3"_s);
        QTRY_COMPARE_WITH_TIMEOUT(main.apkList()->images()->count(), 3, 60000); // the icon run
        // Lets the workers finish while the window still exists, before the Program goes out of
        // scope.
        waitForWorkers(main);
        QCOMPARE(m_errors, QStringList());
    }

    // An empty list still starts the icon run; a bad count starts nothing.
    void startupScanWithoutFolders_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<bool>("iconRun");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("-1") << QByteArray("-1") << true << QStringList();
        // The error is expected twice though the settings window is never shown: once when that
        // window is created and once when the main window starts its scan.
        QTest::newRow("abc") << QByteArray("abc") << false
                             << QStringList(2, u"Vestrel|''abc'' is not a valid integer value"_s);
    }

    void startupScanWithoutFolders()
    {
        QFETCH(QByteArray, count);
        writeConfig("[Options]\nscan=1\nPOS=1\n[DIRS]\ncount=" + count + "\n[pos]\nx=20\ny=10\n");
        Program program;
        TForm1 &main = *program.form1;
        main.show();
        QCOMPARE(main.pos(), QPoint(10, 20)); // restored before the scan, kept after an error
        // Looked at straight after show(), before the event loop gets a chance to finish the run.
        // waitForWorkers() returns only when no icon worker is left, so the order of these two
        // lines matters.
        QTEST(bool(main.apkList()->iconWorker()), "iconRun");
        waitForWorkers(main);
        QCOMPARE(main.apkList()->model()->rowCount(), 0);
        QTEST(m_errors, "errors");
    }

    // A write the system refuses shows "Unable to write to <path>"; the window
    // stays open and the entries written before stay. Tests run as root, so the
    // file is made unwritable by being a folder.
    void failedSave()
    {
        Program program;
        TForm2 &form = *program.form2;
        // The folder takes the file's place only after the Program has started, so the start
        // itself reports nothing and the first error comes from the save.
        QVERIFY(QDir().mkpath(ConfigPath()));
        form.show();
        form.Button4->click();
        const QString error = u"Vestrel|Unable to write to "_s + QDir::toNativeSeparators(ConfigPath());
        QCOMPARE(m_errors, QStringList{error});
        QVERIFY(form.isVisible());
        // Saving the position alone meets the same obstacle. It returns false and shows the
        // message a second time.
        QVERIFY(!program.form1->SavePos());
        QCOMPARE(m_errors, QStringList(2, error));
        // Frees the path so that the next part can create a real file there. rmdir() removes only
        // an empty folder.
        QVERIFY(QDir().rmdir(ConfigPath()));

        // Failing on the way to disk at "port": the entries before it are in the file.
        m_errors.clear();
        // From here the failure depends on the key and not on the path, so the writes before
        // "port" do reach the disk.
        IniFile::setWriteFailureForTesting([](const QString &, const QString &key) { return key == u"port"_s; });
        form.Edit1->setText(u"1.2.3.4"_s);
        form.Button4->click();
        QCOMPARE(m_errors, QStringList{error});
        QVERIFY(form.isVisible());
        // Neither port nor any folder key is there, so the save stopped at the failure instead of
        // going on with the remaining entries.
        QCOMPARE(readConfig(), QByteArray("[Options]\nPOS=0\nscan=0\nUSB=1\nIP=1.2.3.4\n"));
    }
};

// This main creates a QApplication, which the widgets need. The .moc include after it belongs here
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
