/*
 * Tests the message dialogs and the folder chooser by calling the same functions the program
 * calls, with a handler in DialogHook that receives each message dialog. What the handler returns
 * comes back from questionDialog, so a handler can either take a snapshot with inspect and answer
 * with a fixed number, or let act operate the real window and pass on its result. The data-driven
 * tests pair a _data slot, which lists the rows, with a slot of the same name that runs once per
 * row. Handlers capture locals of the running test, and cleanup drops them along with any queued
 * folder answers before the next one starts.
 */
#include "support/SavedEnv.h"

#include "shell/QtTranslations.h"
#include "shell/TForm1.h"
#include "widgets/Dialogs.h"
#include "widgets/FolderDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// Negative, so it cannot be mistaken for the positive button results in the rows, and a row can
// name it as the expected outcome when an action must not close the dialog.
constexpr int StillOpen = -1;

// What a user can do to an open dialog.
enum class Action { Enter, Escape, TitleBarClose, ClickFirst, ClickLast };

// Holds copies rather than pointers, so a test can compare them after the handler has returned.
// The four lists run in parallel: index i in each describes the same button, in the order
// buttons() gives.
struct Seen
{
    QString title;
    QString message;
    QImage icon; // null without an icon
    QStringList names;
    QStringList texts;
    QList<int> widths;
    QList<int> lefts;
    QString defaultName;
    QString escapeName;
    QRect geometry;
};

// Reads the dialog without showing it, so texts and geometry are those the dialog already has when
// the hook hands it over. A dialog that is not a MessageDialog yields an empty Seen.
Seen inspect(QDialog *d)
{
    Seen seen;
    auto *md = qobject_cast<MessageDialog *>(d);
    if (!md)
        return seen;
    seen.title = md->windowTitle();
    seen.message = md->messageLabel()->text();
    if (md->iconLabel())
        seen.icon = md->iconLabel()->pixmap().toImage();
    for (QPushButton *b : md->buttons()) {
        seen.names << b->objectName();
        seen.texts << b->text();
        seen.widths << b->width();
        seen.lefts << b->x();
    }
    // An empty name stands for "no such button", which is what the rows without a default or
    // escape button expect.
    seen.defaultName = md->defaultButton() ? md->defaultButton()->objectName() : QString();
    seen.escapeName = md->escapeButton() ? md->escapeButton()->objectName() : QString();
    seen.geometry = md->geometry();
    return seen;
}

// Shows the real dialog, lets the "user" act on it, and answers with its result.
int act(QDialog *d, Action action)
{
    // Null for a dialog of another type. Only the two click actions use it, so they need a
    // MessageDialog with at least one button; the keys and the title bar work on any QDialog.
    auto *md = qobject_cast<MessageDialog *>(d);
    d->show();
    d->activateWindow();
    // Key events depend on focus, which is settled only once the window is active. The value -100
    // matches neither a button result nor StillOpen, so a window that never activates shows up as
    // its own kind of failure.
    if (!QTest::qWaitForWindowActive(d))
        return -100;
    // Keys go where the window system sends them: the widget holding the focus.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : d;
    switch (action) {
    case Action::Enter:
        QTest::keyClick(target, Qt::Key_Return);
        break;
    case Action::Escape:
        QTest::keyClick(target, Qt::Key_Escape);
        break;
    case Action::TitleBarClose:
        // Closes through the QWindow, so the dialog gets a close event as it would from the window
        // system, not a direct reject().
        d->windowHandle()->close();
        break;
    case Action::ClickFirst:
        QTest::mouseClick(md->buttons().first(), Qt::LeftButton);
        break;
    case Action::ClickLast:
        QTest::mouseClick(md->buttons().last(), Qt::LeftButton);
        break;
    }
    // The dialog ignored the action. It is hidden here so that it does not linger over later
    // tests, and StillOpen is returned because result() means nothing for a dialog nobody has
    // answered.
    if (d->isVisible()) {
        d->hide();
        return StillOpen;
    }
    return d->result();
}

// Mean advance of the 52 Latin letters, upper and lower case, cut to whole pixels: a total of 390
// gives 7.
int averageCharWidth(const QFont &font)
{
    const QFontMetrics fm(font);
    return fm.horizontalAdvance(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s) / 52;
}

// The spaces around the words are deliberate test data: the same list serves as the expected
// button texts, so captions must reach the buttons untrimmed.
const QStringList kInstallCaptions{u" Да, в телефон "_s, u" Нет, на SD "_s};

} // namespace

// addColumn and QFETCH need Action as a known metatype. The macro specialises a Qt template, so it
// has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Action)

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Without this the application name would default to that of the test executable. The custom
    // kind, plainMessage and showError are all expected to show the title Vestrel although no
    // title is passed to them.
    void initTestCase()
    {
        QApplication::setApplicationName(u"Vestrel"_s);
        QApplication::setApplicationDisplayName(u"Vestrel"_s);
    }

    // Runs after every row, also after one that failed half-way. A handler left in place would
    // refer to locals that no longer exist, and a leftover folder answer would be taken by the
    // next chooseFolder call.
    void cleanup()
    {
        DialogHook::clearHandler();
        clearFolderAnswersForTesting();
    }

    // Captions replace the standard texts by position, counted over the buttons actually present.
    // The names are object names and stay the same whatever the caption says, so they identify a
    // button.
    void buttonsAndCaptions_data()
    {
        QTest::addColumn<DialogButtons>("buttons");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<QString>("escapeName");

        const DialogButtons okCancel = DialogButton::Ok | DialogButton::Cancel;
        QTest::newRow("install question") << okCancel << kInstallCaptions << QStringList{u"OK"_s, u"Cancel"_s}
                                          << kInstallCaptions << u"OK"_s << u"Cancel"_s;
        // Only the first button is renamed; the second keeps its standard text.
        QTest::newRow("one caption") << okCancel << QStringList{u"Да"_s} << QStringList{u"OK"_s, u"Cancel"_s}
                                     << QStringList{u"Да"_s, u"Отмена"_s} << u"OK"_s << u"Cancel"_s;
        // The third caption has no button to go to and must be dropped without adding one.
        QTest::newRow("three captions") << okCancel << QStringList{u"1"_s, u"2"_s, u"3"_s}
                                        << QStringList{u"OK"_s, u"Cancel"_s} << QStringList{u"1"_s, u"2"_s} << u"OK"_s
                                        << u"Cancel"_s;
        QTest::newRow("no captions") << okCancel << QStringList{} << QStringList{u"OK"_s, u"Cancel"_s}
                                     << QStringList{u"ОК"_s, u"Отмена"_s} << u"OK"_s << u"Cancel"_s;
        QTest::newRow("yes no") << (DialogButton::Yes | DialogButton::No) << QStringList{u"Да"_s, u"Нет"_s}
                                << QStringList{u"Yes"_s, u"No"_s} << QStringList{u"Да"_s, u"Нет"_s} << u"Yes"_s
                                << u"No"_s;
        // Sixteen bits are set but twelve buttons are expected, so bits that name no button must
        // be ignored. With everything present, OK is the default ahead of Yes, although Yes stands
        // first, and Cancel takes Esc ahead of No.
        QTest::newRow("every button") << DialogButtons::fromInt(0xFFFF) << QStringList{}
                                      << QStringList{u"Yes"_s,     u"No"_s,       u"OK"_s,     u"Cancel"_s,
                                                     u"Abort"_s,   u"Retry"_s,    u"Ignore"_s, u"All"_s,
                                                     u"NoToAll"_s, u"YesToAll"_s, u"Help"_s,   u"Close"_s}
                                      << QStringList{u"&Да"_s,          u"&Нет"_s,      u"ОК"_s,
                                                     u"Отмена"_s,       u"&Прервать"_s, u"&Повторить"_s,
                                                     u"Пр&опустить"_s,  u"&Все"_s,      u"Н&ет для всех"_s,
                                                     u"Да для &всех"_s, u"&Справка"_s,  u"&Закрыть"_s}
                                      << u"OK"_s << u"Cancel"_s;
        // The default is Retry, the middle button, not the first one. None of the three serves as
        // the escape button, so that name is empty.
        QTest::newRow("abort retry ignore")
            << (DialogButton::Abort | DialogButton::Retry | DialogButton::Ignore) << QStringList{}
            << QStringList{u"Abort"_s, u"Retry"_s, u"Ignore"_s}
            << QStringList{u"&Прервать"_s, u"&Повторить"_s, u"Пр&опустить"_s} << u"Retry"_s << QString();
        // A lone OK is both the default and the escape button.
        QTest::newRow("ok only") << DialogButtons(DialogButton::Ok) << QStringList{} << QStringList{u"OK"_s}
                                 << QStringList{u"ОК"_s} << u"OK"_s << u"OK"_s;
        // A caption without any buttons must be harmless, and both names stay empty.
        QTest::newRow("no buttons") << DialogButtons() << QStringList{u"x"_s} << QStringList{} << QStringList{}
                                    << QString() << QString();
    }

    void buttonsAndCaptions()
    {
        QFETCH(DialogButtons, buttons);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        QFETCH(QString, defaultName);
        QFETCH(QString, escapeName);

        Seen plain, custom;
        int calls = 0;
        // The test calls questionDialog twice with the same buttons: the first call, without
        // captions, fills plain and the second fills custom. Swapping the calls would swap the two
        // snapshots.
        DialogHook::setHandler([&](QDialog *d) {
            (calls++ == 0 ? plain : custom) = inspect(d);
            // No row here expects 42 from a button, so getting it back shows that the handler's
            // answer is passed through unchanged.
            return 42;
        });
        QCOMPARE(questionDialog(nullptr, u"Текст"_s, u"Заголовок"_s, DialogKind::Confirmation, buttons, {}), 42);
        QCOMPARE(questionDialog(nullptr, u"Текст"_s, u"Заголовок"_s, DialogKind::Confirmation, buttons, captions), 42);

        QCOMPARE(custom.title, u"Заголовок"_s);
        QCOMPARE(custom.names, names);
        QCOMPARE(custom.texts, texts);
        QCOMPARE(custom.defaultName, defaultName);
        QCOMPARE(custom.escapeName, escapeName);

        // Left to right in bit order, all equally wide, never narrower than the
        // standard captions make them; a wider caption of the caller's widens them all.
        for (qsizetype i = 1; i < custom.lefts.size(); ++i)
            QVERIFY(custom.lefts.at(i) >= custom.lefts.at(i - 1) + custom.widths.at(i - 1));
        QCOMPARE(custom.widths.size(), plain.widths.size());
        // The row without buttons has empty lists, on which first() must not be called.
        if (!custom.widths.isEmpty()) {
            QVERIFY(custom.widths.first() >= plain.widths.first());
            // A set drops duplicates, so a size of 1 means that all buttons have the same width.
            QCOMPARE(QSet<int>(custom.widths.cbegin(), custom.widths.cend()).size(), 1);
            // The lower bound grows with the font and is computed in integers: an average of 7
            // pixels gives 50 * 7 / 4 = 87.
            QVERIFY(custom.widths.first() >= 50 * averageCharWidth(QApplication::font()) / 4);
        }
    }

    void longCustomCaptionDoesNotWidenItsButton()
    {
        Seen seen;
        DialogHook::setHandler([&](QDialog *d) {
            seen = inspect(d);
            return 1;
        });
        const QString longCaption = u"Очень длинная надпись, которой на кнопке не хватит места"_s;
        questionDialog(nullptr, u"?"_s, u"?"_s, DialogKind::Confirmation, DialogButton::Ok | DialogButton::Cancel,
                       {longCaption});
        QCOMPARE(seen.texts.first(), longCaption);
        // The second button keeps its short standard caption, so equal widths show that the long
        // one got no extra room.
        QCOMPARE(seen.widths.first(), seen.widths.last());
        // The bare text, without any button margins, is already wider than the button, so the
        // caption cannot have set the width. The text itself must still be stored in full.
        QVERIFY(seen.widths.first() < QFontMetrics(QApplication::font()).horizontalAdvance(longCaption));
    }

    // The results are the plain numbers callers receive: 1 for OK, 2 for Cancel, 4 for Retry, 6
    // for Yes, 7 for No and 11 for Close.
    void answers_data()
    {
        QTest::addColumn<DialogButtons>("buttons");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("result");

        const DialogButtons okCancel = DialogButton::Ok | DialogButton::Cancel;
        const DialogButtons yesNo = DialogButton::Yes | DialogButton::No;
        QTest::newRow("install: phone button") << okCancel << kInstallCaptions << Action::ClickFirst << 1;
        QTest::newRow("install: SD button") << okCancel << kInstallCaptions << Action::ClickLast << 2;
        QTest::newRow("install: Enter") << okCancel << kInstallCaptions << Action::Enter << 1;
        QTest::newRow("install: Esc") << okCancel << kInstallCaptions << Action::Escape << 2;
        QTest::newRow("install: title bar") << okCancel << kInstallCaptions << Action::TitleBarClose << 2;
        QTest::newRow("yes no: Enter") << yesNo << QStringList{} << Action::Enter << 6;
        QTest::newRow("yes no: Esc") << yesNo << QStringList{} << Action::Escape << 7;
        // The title bar answers 2 even without a Cancel button, whereas Esc on the same dialog
        // presses No and answers 7.
        QTest::newRow("yes no: title bar") << yesNo << QStringList{} << Action::TitleBarClose << 2;
        QTest::newRow("ok: Esc") << DialogButtons(DialogButton::Ok) << QStringList{} << Action::Escape << 1;
        const DialogButtons ari = DialogButton::Abort | DialogButton::Retry | DialogButton::Ignore;
        QTest::newRow("abort retry ignore: Enter") << ari << QStringList{} << Action::Enter << 4;
        // With no escape button Esc must do nothing, so act finds the dialog still visible. The
        // title bar still closes it, as the next row shows.
        QTest::newRow("abort retry ignore: Esc") << ari << QStringList{} << Action::Escape << StillOpen;
        QTest::newRow("abort retry ignore: title bar") << ari << QStringList{} << Action::TitleBarClose << 2;
        // Help is the last button here, and clicking it must not end the dialog.
        QTest::newRow("help stays open") << (DialogButton::Ok | DialogButton::Help) << QStringList{}
                                         << Action::ClickLast << StillOpen;
        QTest::newRow("close button") << (DialogButton::Yes | DialogButton::Close) << QStringList{} << Action::ClickLast
                                      << 11;
    }

    void answers()
    {
        QFETCH(DialogButtons, buttons);
        QFETCH(QStringList, captions);
        QFETCH(Action, action);
        QFETCH(int, result);

        // The result of the real dialog travels from act through the hook to questionDialog, where
        // it is compared with the row.
        DialogHook::setHandler([&](QDialog *d) { return act(d, action); });
        QCOMPARE(questionDialog(nullptr, u"Установить Пример в телефон?"_s, u"Заливаем..."_s, DialogKind::Confirmation,
                                buttons, captions),
                 result);
    }

    // The chosen button changes what Enter presses and nothing else: a click on Yes still answers
    // 6, and Esc still answers 7 through No.
    void chosenDefaultButton_data()
    {
        QTest::addColumn<DialogButtons>("buttons");
        QTest::addColumn<DialogButton>("chosen");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<int>("result");

        const DialogButtons yesNo = DialogButton::Yes | DialogButton::No;
        QTest::newRow("No chosen: Enter") << yesNo << DialogButton::No << Action::Enter << u"No"_s << 7;
        QTest::newRow("No chosen: Yes clicked") << yesNo << DialogButton::No << Action::ClickFirst << u"No"_s << 6;
        QTest::newRow("No chosen: Esc") << yesNo << DialogButton::No << Action::Escape << u"No"_s << 7;
        // A chosen button that the dialog does not have is passed over, and the usual default, OK,
        // stays.
        QTest::newRow("not among the buttons")
            << (DialogButton::Ok | DialogButton::Cancel) << DialogButton::No << Action::Enter << u"OK"_s << 1;
    }

    void chosenDefaultButton()
    {
        QFETCH(DialogButtons, buttons);
        QFETCH(DialogButton, chosen);
        QFETCH(Action, action);
        QFETCH(QString, defaultName);
        QFETCH(int, result);

        Seen seen;
        DialogHook::setHandler([&](QDialog *d) {
            // The snapshot comes before act, so it records the default button as the user first
            // meets it.
            seen = inspect(d);
            return act(d, action);
        });
        QCOMPARE(questionDialog(nullptr, u"Удалить 2 приложений с телефона?"_s, u"Удаление приложений"_s,
                                DialogKind::Confirmation, buttons, {}, chosen),
                 result);
        QCOMPARE(seen.defaultName, defaultName);
    }

    // Kinds are given as numbers and cast to DialogKind, so the rows also pin the numeric value of
    // each kind.
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon"); // QStyle::StandardPixmap, -1 for none

        QTest::newRow("warning") << 0 << u"Предупреждение"_s << int(QStyle::SP_MessageBoxWarning);
        QTest::newRow("error") << 1 << u"Ошибка"_s << int(QStyle::SP_MessageBoxCritical);
        QTest::newRow("information") << 2 << u"Информация"_s << int(QStyle::SP_MessageBoxInformation);
        QTest::newRow("confirmation") << 3 << u"Подтверждение"_s << int(QStyle::SP_MessageBoxQuestion);
        QTest::newRow("custom") << 4 << u"Vestrel"_s << -1;
    }

    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(int, icon);

        // Built directly, without the hook and without being shown. No title is passed, so the one
        // compared is chosen from the kind.
        MessageDialog dialog(u"Текст"_s, DialogKind(kind), DialogButton::Ok);
        QCOMPARE(dialog.windowTitle(), title);
        // The custom kind must have no icon label at all, not merely an empty one.
        if (icon < 0) {
            QCOMPARE(dialog.iconLabel(), nullptr);
            return;
        }
        QVERIFY(dialog.iconLabel());
        // The expected picture comes from the dialog's own style, so the comparison holds under
        // whatever style the test runs with.
        const QImage expected =
            dialog.style()->standardIcon(QStyle::StandardPixmap(icon), nullptr, &dialog).pixmap(32, 32).toImage();
        QCOMPARE(dialog.iconLabel()->pixmap().toImage(), expected);
    }

    void installQuestionLooksRight()
    {
        Seen seen;
        DialogHook::setHandler([&](QDialog *d) {
            seen = inspect(d);
            return 1;
        });
        questionDialog(nullptr, u"Установить Пример в телефон?"_s, u"Заливаем..."_s, DialogKind::Confirmation,
                       DialogButton::Ok | DialogButton::Cancel, kInstallCaptions);
        QCOMPARE(seen.title, u"Заливаем..."_s);
        QCOMPARE(seen.message, u"Установить Пример в телефон?"_s);
        QCOMPARE(seen.icon,
                 QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32).toImage());
        // Centred on the screen.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // One pixel of slack, because QRect::center() works in integers and odd and even sizes
        // round differently. The reference is the whole screen, not the area left free by panels.
        QVERIFY(qAbs(seen.geometry.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(seen.geometry.center().y() - screen.center().y()) <= 1);
    }

    void plainMessageShowsEveryLine()
    {
        const QString text = u"Удачно установлено 2 из 3 приложений\nвторая строка\nтретья строка"_s;
        QRect label, client;
        Seen seen;
        DialogHook::setHandler([&](QDialog *d) {
            seen = inspect(d);
            // Both rectangles are taken in the handler, while the dialog is certain to exist. The
            // label's geometry is relative to its parent and rect() starts at 0,0, which is what
            // lets contains() compare them.
            label = qobject_cast<MessageDialog *>(d)->messageLabel()->geometry();
            client = d->rect();
            return act(d, Action::Enter);
        });
        plainMessage(nullptr, text);
        QCOMPARE(seen.title, u"Vestrel"_s);
        QVERIFY(seen.icon.isNull());
        QCOMPARE(seen.message, text);
        QCOMPARE(seen.texts, QStringList{u"ОК"_s});
        // The text has two line breaks, so the label needs room for three lines. The next check
        // makes sure that none of that room lies outside the dialog.
        QVERIFY(label.height() >= 3 * QFontMetrics(QApplication::font()).height());
        QVERIFY(client.contains(label));
    }

    void longMessageWrapsWithinHalfTheScreen()
    {
        QString text;
        // Sixty words of five letters and a space make 360 characters with plenty of places to
        // break, but no line break of their own, so extra height can only come from wrapping.
        for (int i = 0; i < 60; ++i)
            text += u"слово "_s;
        QRect label;
        DialogHook::setHandler([&](QDialog *d) {
            label = qobject_cast<MessageDialog *>(d)->messageLabel()->geometry();
            return 1;
        });
        plainMessage(nullptr, text);
        QVERIFY(label.width() <= QGuiApplication::primaryScreen()->geometry().width() / 2);
        QVERIFY(label.height() >= 2 * QFontMetrics(QApplication::font()).height());
    }

    void errorBox()
    {
        Seen seen;
        int result = 0;
        DialogHook::setHandler([&](QDialog *d) {
            seen = inspect(d);
            // The call to showError below yields nothing to compare, so the handler keeps the
            // dialog's result in a local; 1 means that Enter pressed OK.
            result = act(d, Action::Enter);
            return result;
        });
        showError(nullptr, u"Unable to write to /nowhere/config.ini"_s);
        QCOMPARE(seen.title, u"Vestrel"_s);
        QCOMPARE(seen.message, u"Unable to write to /nowhere/config.ini"_s);
        QCOMPARE(seen.icon,
                 QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32).toImage());
        QCOMPARE(seen.texts, QStringList{u"ОК"_s});
        QCOMPARE(result, 1);
    }

    // The folder chooser speaks Russian and opens at the desktop folder, or at
    // home where there is none.
    void folderChooserOpensAtDesktopInRussian_data()
    {
        QTest::addColumn<bool>("haveDesktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("no desktop") << false;
    }

    void folderChooserOpensAtDesktopInRussian()
    {
        QFETCH(bool, haveDesktop);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (haveDesktop)
            QVERIFY(QDir(home.path()).mkdir(u"Desktop"_s));
        // The old values are saved before they are overwritten. The guards are declared after
        // home, so they are destroyed first and HOME is restored before the temporary directory is
        // deleted.
        const auto restoreHome = test::restoreEnvOnExit("HOME");
        const auto restoreConfig = test::restoreEnvOnExit("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // A desktop location configured under the tester's own XDG_CONFIG_HOME could otherwise
        // take the place of the one in the temporary home.
        qunsetenv("XDG_CONFIG_HOME");
        const QString expected = haveDesktop ? home.filePath(u"Desktop"_s) : home.path();
        QCOMPARE(folderChooserStart(), expected);

        // Qt's Russian texts come with a Russian system, whatever LANG the test runs under.
        const auto restoreLocale = test::restoreLocaleOnExit();
        // Set up before the texts are installed, so they are removed even if a check below fails
        // and leaves the test early. The default locale also has to be Russian before
        // installQtTranslations runs.
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        QLocale::setDefault(QLocale(u"ru_RU"_s));
        QVERIFY(installQtTranslations());
        QString directory;
        QString title;
        QStringList buttons;
        QTimer poll;
        // chooseFolder blocks until its dialog is closed, so the test looks in from a timer that
        // fires inside the dialog's own event loop. A tick that finds no file dialog yet just
        // waits for the next one, 20 ms later.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped first, so that no further tick can collect the buttons a second time.
            poll.stop();
            directory = dialog->directory().absolutePath();
            title = dialog->windowTitle();
            // Hidden buttons are left out, since only what the user can see has to be in Russian.
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->isVisible())
                    buttons << b->text();
            // Cancelling ends the wait in chooseFolder, which must then answer with an empty
            // string.
            dialog->reject();
        });
        poll.start(20);
        QCOMPARE(chooseFolder(nullptr), QString());
        QCOMPARE(directory, expected);
        // Needs at least one Cyrillic letter and allows no Latin one anywhere: "Отмена" passes,
        // "Cancel" and a mixture of both fail. Ё and ё are listed separately because they lie
        // outside the ranges А-Я and а-я.
        static const QRegularExpression cyrillic(u"^[^A-Za-z]*[А-Яа-яЁё][^A-Za-z]*$"_s);
        QVERIFY2(cyrillic.match(title).hasMatch(), qPrintable(title));
        // With an empty list the loop below would check nothing and still pass.
        QVERIFY(!buttons.isEmpty());
        for (const QString &text : std::as_const(buttons))
            QVERIFY2(cyrillic.match(text).hasMatch(), qPrintable(text));
    }

    // Queued answers come back first in, first out, one per call. std::nullopt stands for a
    // cancelled chooser and arrives as an empty string, just as a real cancel does.
    void folderAnswersAreTakenInOrder()
    {
        setNextFolderForTesting(u"/data/apk"_s);
        setNextFolderForTesting(std::nullopt);
        QCOMPARE(chooseFolder(nullptr), u"/data/apk"_s);
        QCOMPARE(chooseFolder(nullptr), QString());
    }
};

// Supplies main() with the QApplication that the widgets need. Because the Q_OBJECT class is
// defined in a .cpp file, its moc output has to be included after the class.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
