#include "device/InstallFailure.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

struct Known
{
    const char16_t *code;
    const char16_t *sentence;
    Remedy remedy;
};

// The codes are PackageManager's INSTALL_FAILED_* and INSTALL_PARSE_FAILED_*
// constants as installStatusToString names them.
constexpr Known KnownFailures[] = {
    {u"INSTALL_FAILED_UPDATE_INCOMPATIBLE", u"Установленное приложение подписано другим ключом", Remedy::RemoveFirst},
    {u"INSTALL_FAILED_VERSION_DOWNGRADE", u"На телефоне уже стоит более новая версия", Remedy::AllowDowngrade},
    {u"INSTALL_FAILED_ALREADY_EXISTS", u"Приложение уже установлено; отметьте «Перезаписывать»", Remedy::None},
    {u"INSTALL_FAILED_OLDER_SDK", u"Приложению нужна более новая версия Android", Remedy::None},
    {u"INSTALL_FAILED_NO_MATCHING_ABIS", u"В приложении нет кода для процессора этого телефона", Remedy::None},
    {u"INSTALL_FAILED_INSUFFICIENT_STORAGE", u"На телефоне не хватает места", Remedy::None},
    {u"INSTALL_FAILED_DEPRECATED_SDK_VERSION",
     u"Android 14 и новее не ставит приложения, написанные для слишком старых версий Android",
     Remedy::BypassLowTargetSdk},
    {u"INSTALL_FAILED_INVALID_APK", u"Файл не является правильным приложением Android", Remedy::None},
    {u"INSTALL_FAILED_TEST_ONLY", u"Приложение собрано только для тестов", Remedy::AllowTestOnly},
    {u"INSTALL_FAILED_USER_RESTRICTED", u"Установка через USB запрещена в настройках телефона", Remedy::None},
    // The install location the SD-card option asks for, refused or unavailable.
    {u"INSTALL_FAILED_INVALID_INSTALL_LOCATION", u"Телефон не ставит приложения на SD-карту", Remedy::PhoneMemory},
    {u"INSTALL_FAILED_MEDIA_UNAVAILABLE", u"Телефон не ставит приложения на SD-карту", Remedy::PhoneMemory},
};

// Every INSTALL_PARSE_FAILED_* code: the package manager could not read the file.
constexpr char16_t ParseFailedPrefix[] = u"INSTALL_PARSE_FAILED_";

} // namespace

InstallFailure explainInstallFailure(const QString &reason)
{
    static const QRegularExpression codeAtStart(u"^\\s*(INSTALL_[A-Z0-9_]+)(?::|\\s|$)"_s);
    const QRegularExpressionMatch match = codeAtStart.match(reason);
    if (!match.hasMatch())
        return {};
    InstallFailure failure;
    failure.code = match.captured(1);
    for (const Known &known : KnownFailures) {
        if (failure.code == QStringView(known.code)) {
            failure.sentence = QString::fromUtf16(known.sentence);
            failure.remedy = known.remedy;
            return failure;
        }
    }
    if (failure.code.startsWith(QStringView(ParseFailedPrefix)))
        failure.sentence = u"Файл повреждён или не является приложением Android"_s;
    return failure;
}

QString installFailureText(const QString &reason)
{
    const InstallFailure failure = explainInstallFailure(reason);
    if (failure.sentence.isEmpty())
        return reason;
    return failure.sentence + u" ("_s + reason.trimmed() + u')';
}

} // namespace vestrel
