// The words a failed install gets on its row and the remedy it is offered.
#include "adb/AdbCommands.h"
#include "install/InstallFailure.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Feeds raw adb output through the failure parser and checks both what the user reads and which
// remedy comes with it. Qt Test calls failureWords() once for each row of failureWords_data(),
// pairing the two by the _data suffix. Each run first cuts the output down to a reason, then
// passes that same reason to the text lookup and the remedy lookup, so both depend on the cut. A
// known reason reads as an explanation followed by the reason in parentheses; an unknown one is
// shown bare.
class TestInstallFailure : public QObject
{
    Q_OBJECT
private slots:
    void failureWords_data();
    void failureWords();
};

void TestInstallFailure::failureWords_data()
{
    // What adb printed → the red row's tool tip and the remedy there is. Android 6 and
    // before print "Failure [CODE]", later ones "Failure [CODE: message]"
    // (Pm.java; PackageManagerShellCommand with PackageManager.installStatusToString).
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("tip");
    // The enum travels as an int, so each row casts its Remedy and failureWords() casts the result
    // before comparing. Qt Test checks the streamed type against the column at run time.
    QTest::addColumn<int>("remedy");
    // The pkg: line and the CRLF endings must not reach the tip; only the text between the
    // brackets does.
    QTest::newRow("old form")
        << u"\tpkg: /data/local/tmp/a.apk\r\nFailure [INSTALL_FAILED_ALREADY_EXISTS]\r\n"_s
        << u"Приложение уже установлено; отметьте «Перезаписывать» (INSTALL_FAILED_ALREADY_EXISTS)"_s
        << int(Remedy::None);
    // The explanation goes with the code before the colon, while the message after it is kept word
    // for word in the parentheses.
    QTest::newRow("new form with a message")
        << u"Failure [INSTALL_FAILED_DEPRECATED_SDK_VERSION: App package must target at least SDK version 23, but "
           u"found 22]\n"_s
        << u"Android 14 и новее не ставит приложения, написанные для слишком старых версий Android "
           u"(INSTALL_FAILED_DEPRECATED_SDK_VERSION: App package must target at least SDK version 23, but found 22)"_s
        << int(Remedy::BypassLowTargetSdk);
    QTest::newRow("signed by someone else")
        << u"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.x signatures do not match previously installed "
           u"version; ignoring!]"_s
        << u"Установленное приложение подписано другим ключом (INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.x "
           u"signatures do not match previously installed version; ignoring!)"_s
        << int(Remedy::RemoveFirst);
    // The wording speaks of a damaged file in general and not of certificates, because it has to
    // suit other parse codes too.
    QTest::newRow("any parse failure") << u"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES]"_s
                                       << u"Файл повреждён или не является приложением Android "
                                          u"(INSTALL_PARSE_FAILED_NO_CERTIFICATES)"_s
                                       << int(Remedy::None);
    QTest::newRow("no matching code") << u"Failure [INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native "
                                         u"libraries, res=-113]"_s
                                      << u"В приложении нет кода для процессора этого телефона "
                                         u"(INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native libraries, "
                                         u"res=-113)"_s
                                      << int(Remedy::None);
    QTest::newRow("test-only, Android 14") << u"Failure [INSTALL_FAILED_TEST_ONLY: Failed to install test-only apk. "
                                              u"Did you forget to add -t?]"_s
                                           << u"Приложение собрано только для тестов (INSTALL_FAILED_TEST_ONLY: Failed "
                                              u"to install test-only apk. Did you forget to add -t?)"_s
                                           << int(Remedy::AllowTestOnly);
    // The output stops right at the bracket, so finding the reason must not rely on a closing line
    // break.
    QTest::newRow("downgrade, Android 6")
        << u"\tpkg: /data/local/tmp/a.apk\r\nFailure [INSTALL_FAILED_VERSION_DOWNGRADE]"_s
        << u"На телефоне уже стоит более новая версия "
           u"(INSTALL_FAILED_VERSION_DOWNGRADE)"_s
        << int(Remedy::AllowDowngrade);
    // Android 10 on knows no -s: the shell command throws and adb passes the stack on.
    QTest::newRow("sd card, Android 14")
        << u"adb: failed to install /tmp/a.apk: \nException occurred while executing 'install':\n"
           u"java.lang.IllegalArgumentException: Unknown option -s\n\tat com.android.server.pm."
           u"PackageManagerShellCommand.makeInstallParams(PackageManagerShellCommand.java:2776)\n\n"_s
        << u"Телефон не ставит приложения на SD-карту (java.lang.IllegalArgumentException: Unknown option -s)"_s
        << int(Remedy::PhoneMemory);
    // The leading "Error: " is cut, but the chain of exception names after it stays.
    QTest::newRow("sd card, Android 8")
        << u"Error: android.os.ParcelableException: java.io.IOException: No suitable external storage available\n"_s
        << u"Телефон не ставит приложения на SD-карту (android.os.ParcelableException: java.io.IOException: No "
           u"suitable external storage available)"_s
        << int(Remedy::PhoneMemory);
    // This code and the bare SecurityException of the next row must end in the same explanation,
    // though only this one has an INSTALL_ code.
    QTest::newRow("usb installs off, vendor")
        << u"Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]"_s
        << u"Установка через USB запрещена в настройках телефона (INSTALL_FAILED_USER_RESTRICTED: Install canceled "
           u"by user)"_s
        << int(Remedy::None);
    // The reason is the java.lang.SecurityException line, not the adb line before it nor the stack
    // frame after it.
    QTest::newRow("installs restricted, Android 7 on")
        << u"adb: failed to install a.apk: Security exception: User restriction prevents installing\n\n"
           u"java.lang.SecurityException: User restriction prevents installing\n\tat com.android.server.pm."
           u"PackageInstallerService.createSessionInternal(PackageInstallerService.java:512)\n"_s
        << u"Установка через USB запрещена в настройках телефона (java.lang.SecurityException: User restriction "
           u"prevents installing)"_s
        << int(Remedy::None);
    // Without an explanation of its own the reason stands alone, with no parentheses, so the user
    // still sees what the phone said.
    QTest::newRow("unknown code as it is") << u"Failure [INSTALL_FAILED_SOMETHING_NEW: later]"_s
                                           << u"INSTALL_FAILED_SOMETHING_NEW: later"_s << int(Remedy::None);
    // With no bracketed code the line is kept whole, including its lower-case "error: ", unlike
    // the "Error: " cut above.
    QTest::newRow("no code as it is") << u"error: device offline"_s << u"error: device offline"_s << int(Remedy::None);
}

void TestInstallFailure::failureWords()
{
    QFETCH(QString, output);
    QFETCH(QString, tip);
    QFETCH(int, remedy);
    // The last two arguments are the same for each row, so differences between rows come from the
    // output alone.
    const QString reason = installFailureReason(output, QString(), true);
    // QCOMPARE leaves the function on a mismatch, so a wrong text hides the result of the remedy
    // check for that row.
    QCOMPARE(installFailureText(reason), tip);
    QCOMPARE(int(explainInstallFailure(reason).remedy), remedy);
}

QTEST_GUILESS_MAIN(TestInstallFailure)
#include "test_installfailure.moc"
