/*
 * Turns the reason text of a failed install into a sentence for the user and a possible remedy.
 * explainInstallFailure() takes the code from the start of the text and looks it up in a fixed
 * table, with one shared sentence for the parse failures. installFailureText() builds the
 * displayed text on top of it and falls back to the raw reason.
 */
#include "device/InstallFailure.h"

#include <QCoreApplication>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// One table row. The sentence is kept untranslated and serves as the translation key, so the
// language in force at the time of the lookup decides what the user reads.
struct Known
{
    const char16_t *code;
    const char *sentence; // UTF-8, the source text of its translation
    Remedy remedy;
};

// The codes are PackageManager's INSTALL_FAILED_* and INSTALL_PARSE_FAILED_*
// constants as installStatusToString names them.
constexpr Known KnownFailures[] = {
    {u"INSTALL_FAILED_UPDATE_INCOMPATIBLE",
     QT_TRANSLATE_NOOP("InstallFailure", "Установленное приложение подписано другим ключом"), Remedy::RemoveFirst},
    {u"INSTALL_FAILED_VERSION_DOWNGRADE",
     QT_TRANSLATE_NOOP("InstallFailure", "На телефоне уже стоит более новая версия"), Remedy::AllowDowngrade},
    {u"INSTALL_FAILED_ALREADY_EXISTS",
     QT_TRANSLATE_NOOP("InstallFailure", "Приложение уже установлено; отметьте «Перезаписывать»"), Remedy::None},
    {u"INSTALL_FAILED_OLDER_SDK", QT_TRANSLATE_NOOP("InstallFailure", "Приложению нужна более новая версия Android"),
     Remedy::None},
    {u"INSTALL_FAILED_NO_MATCHING_ABIS",
     QT_TRANSLATE_NOOP("InstallFailure", "В приложении нет кода для процессора этого телефона"), Remedy::None},
    {u"INSTALL_FAILED_INSUFFICIENT_STORAGE", QT_TRANSLATE_NOOP("InstallFailure", "На телефоне не хватает места"),
     Remedy::None},
    {u"INSTALL_FAILED_DEPRECATED_SDK_VERSION",
     QT_TRANSLATE_NOOP("InstallFailure",
                       "Android 14 и новее не ставит приложения, написанные для слишком старых версий Android"),
     Remedy::BypassLowTargetSdk},
    {u"INSTALL_FAILED_INVALID_APK",
     QT_TRANSLATE_NOOP("InstallFailure", "Файл не является правильным приложением Android"), Remedy::None},
    {u"INSTALL_FAILED_TEST_ONLY", QT_TRANSLATE_NOOP("InstallFailure", "Приложение собрано только для тестов"),
     Remedy::AllowTestOnly},
    {u"INSTALL_FAILED_USER_RESTRICTED",
     QT_TRANSLATE_NOOP("InstallFailure", "Установка через USB запрещена в настройках телефона"), Remedy::None},
    // The install location the SD-card option asks for, refused or unavailable.
    {u"INSTALL_FAILED_INVALID_INSTALL_LOCATION",
     QT_TRANSLATE_NOOP("InstallFailure", "Телефон не ставит приложения на SD-карту"), Remedy::PhoneMemory},
    {u"INSTALL_FAILED_MEDIA_UNAVAILABLE",
     QT_TRANSLATE_NOOP("InstallFailure", "Телефон не ставит приложения на SD-карту"), Remedy::PhoneMemory},
};

// Every INSTALL_PARSE_FAILED_* code: the package manager could not read the file.
constexpr char16_t ParseFailedPrefix[] = u"INSTALL_PARSE_FAILED_";

} // namespace

InstallFailure explainInstallFailure(const QString &reason)
{
    // The code must end at a colon, white space or the end of the text. "INSTALL_FAILED_TEST_ONLY:
    // message" gives INSTALL_FAILED_TEST_ONLY, while a code in the middle of a sentence is not
    // taken.
    static const QRegularExpression codeAtStart(u"^\\s*(INSTALL_[A-Z0-9_]+)(?::|\\s|$)"_s);
    const QRegularExpressionMatch match = codeAtStart.match(reason);
    if (!match.hasMatch())
        return {};
    InstallFailure failure;
    failure.code = match.captured(1);
    for (const Known &known : KnownFailures) {
        // The whole code has to match, so a longer code that merely begins like a known one stays
        // unknown.
        if (failure.code == QStringView(known.code)) {
            failure.sentence = QCoreApplication::translate("InstallFailure", known.sentence);
            failure.remedy = known.remedy;
            return failure;
        }
    }
    // Reached only when the table has no entry. The remedy stays None, and a code outside this
    // family is returned without a sentence.
    if (failure.code.startsWith(QStringView(ParseFailedPrefix)))
        failure.sentence =
            QCoreApplication::translate("InstallFailure", "Файл повреждён или не является приложением Android");
    return failure;
}

// Joins sentence and reason as "sentence (INSTALL_FAILED_TEST_ONLY: message)", so the original
// code stays visible. The reason is trimmed only inside the brackets.
QString installFailureText(const QString &reason)
{
    const InstallFailure failure = explainInstallFailure(reason);
    if (failure.sentence.isEmpty())
        return reason;
    return failure.sentence + u" ("_s + reason.trimmed() + u')';
}

} // namespace vestrel
