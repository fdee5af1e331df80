/*
 * Turns the reason adb gives for a failed install into a sentence for the user and, for some
 * failures, a remedy to offer. A reason is recognised by the INSTALL_ code at its start or,
 * lacking one, by a known phrase that is mapped to such a code, so both ways end in the same table
 * of sentences. The remedy found there is the key to a second table, which supplies the option,
 * the question and the closing text of the second run. The tables are constants holding source
 * texts; translation happens at each call.
 */
#include "install/InstallFailure.h"

#include <QCoreApplication>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Ties one code to its wording and remedy. Remedy::None means that the user gets the sentence but
// no offer of a second run.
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

// Failures that come without a code: the package manager's shell command
// throws, and adb passes on the exception (frameworks/base PackageManagerShellCommand
// makeInstallParams: "Unknown option -s" from Android 10; PackageInstallerService
// createSessionInternal: external storage on 7.0 to 9, the user restriction from
// 7.0; InstallLocationUtils.resolveInstallVolume: no room). Each is worded as the
// code it stands for.
struct KnownText
{
    // A regular expression, searched for anywhere in the trimmed reason unless it is anchored.
    const char16_t *pattern;
    // Must also stand in KnownFailures: explainInstallFailure() uses the entry it looks up without
    // a test for nullptr.
    const char16_t *code;
};

// The first pattern that matches wins. The "$" in the first one ties "-s" to the end of the
// reason, so a refusal of a longer option that begins with -s is not mistaken for the SD-card
// option.
constexpr KnownText KnownTexts[] = {
    {u"Unknown option:? -s$", u"INSTALL_FAILED_INVALID_INSTALL_LOCATION"},
    {u"No suitable external storage available", u"INSTALL_FAILED_INVALID_INSTALL_LOCATION"},
    {u"User restriction prevents installing", u"INSTALL_FAILED_USER_RESTRICTED"},
    {u"no room on allowed volumes", u"INSTALL_FAILED_INSUFFICIENT_STORAGE"},
};

// Compares the whole code, so a longer code that merely begins like a known one is not found. The
// pointer leads into the constant table and stays valid as long as the program runs.
const Known *knownCode(QStringView code)
{
    for (const Known &known : KnownFailures) {
        if (code == QStringView(known.code))
            return &known;
    }
    return nullptr;
}

} // namespace

// Recognises a reason in steps: an exact code, then the parse-failure prefix, and the phrases only
// when there is no code at all. What is not recognised leaves the sentence empty and the remedy at
// None, which callers can test.
InstallFailure explainInstallFailure(const QString &reason)
{
    // The code must be followed by a colon, a blank or the end of the text.
    // "INSTALL_FAILED_TEST_ONLY: message" gives INSTALL_FAILED_TEST_ONLY, while a code in the
    // middle of other text is not taken.
    static const QRegularExpression codeAtStart(u"^\\s*(INSTALL_[A-Z0-9_]+)(?::|\\s|$)"_s);
    const QRegularExpressionMatch match = codeAtStart.match(reason);
    InstallFailure failure;
    if (!match.hasMatch()) {
        for (const KnownText &text : KnownTexts) {
            const QRegularExpression pattern(QString::fromUtf16(text.pattern));
            // Trimmed because trailing blanks would keep a pattern that ends in "$" from matching.
            if (pattern.match(reason.trimmed()).hasMatch()) {
                const Known *known = knownCode(QStringView(text.code));
                // failure.code stays empty on this path: the code from KnownTexts serves only to
                // find the sentence and the remedy, since the reason itself named none.
                failure.sentence = QCoreApplication::translate("InstallFailure", known->sentence);
                failure.remedy = known->remedy;
                break;
            }
        }
        return failure;
    }
    failure.code = match.captured(1);
    // The exact lookup goes before the prefix test, so a parse code given an entry of its own in
    // KnownFailures would get that sentence instead of the general one.
    if (const Known *known = knownCode(failure.code)) {
        failure.sentence = QCoreApplication::translate("InstallFailure", known->sentence);
        failure.remedy = known->remedy;
        return failure;
    }
    // The whole family shares one sentence and has no remedy. A code outside it that the table
    // lacks is returned with the code alone.
    if (failure.code.startsWith(QStringView(ParseFailedPrefix)))
        failure.sentence =
            QCoreApplication::translate("InstallFailure", "Файл повреждён или не является приложением Android");
    return failure;
}

namespace {

// In the order the questions come: the milder options first, the removal that
// loses the application's data last.
constexpr RemedyEntry Remedies[] = {
    {Remedy::AllowDowngrade, u"-d",
     QT_TRANSLATE_NOOP("InstallFailure", "На телефоне стоят более новые версии этих приложений:\n%1\n\n"
                                         "Заменить их версиями из списка (adb install -d)?"),
     QT_TRANSLATE_NOOP("InstallFailure", "Установлено поверх более новой версии"), DialogKind::Confirmation,
     RemedyNeed::Nothing, 0, false, false},
    {Remedy::AllowTestOnly, u"-t",
     QT_TRANSLATE_NOOP("InstallFailure", "Эти приложения собраны только для тестов:\n%1\n\n"
                                         "Установить их всё равно (adb install -t)?"),
     QT_TRANSLATE_NOOP("InstallFailure", "Установлено с разрешением тестовых приложений"), DialogKind::Confirmation,
     RemedyNeed::Nothing, 0, false, false},
    // An older package manager refuses the option itself.
    {Remedy::BypassLowTargetSdk, u"--bypass-low-target-sdk-block",
     QT_TRANSLATE_NOOP("InstallFailure",
                       "Телефон не ставит эти приложения, написанные для слишком старых версий Android:\n%1\n\n"
                       "Установить их всё равно (--bypass-low-target-sdk-block)?"),
     QT_TRANSLATE_NOOP("InstallFailure", "Установлено в обход запрета старых версий"), DialogKind::Confirmation,
     RemedyNeed::SdkLevel, BypassLowTargetSdkSince, false, false},
    {Remedy::PhoneMemory, nullptr,
     QT_TRANSLATE_NOOP("InstallFailure", "Телефон не ставит эти приложения на SD-карту:\n%1\n\n"
                                         "Установить их в память телефона?"),
     QT_TRANSLATE_NOOP("InstallFailure", "Установлено в память телефона"), DialogKind::Confirmation,
     RemedyNeed::SdCardTarget, 0, false, true},
    // The user is warned: the removal takes the application's data with it.
    {Remedy::RemoveFirst, nullptr,
     QT_TRANSLATE_NOOP("InstallFailure",
                       "Эти приложения уже стоят на телефоне, подписанные другим ключом:\n%1\n\n"
                       "Удалить установленные и поставить заново? Все их данные на телефоне будут потеряны."),
     QT_TRANSLATE_NOOP("InstallFailure", "Установлено после удаления прежнего приложения"), DialogKind::Warning,
     RemedyNeed::PackageName, 0, true, false},
};

} // namespace

// The span views a constant array, so it may be kept; its order is the order of the questions.
std::span<const RemedyEntry> remedyTable()
{
    return Remedies;
}

const RemedyEntry *remedyEntry(Remedy remedy)
{
    for (const RemedyEntry &entry : Remedies) {
        if (entry.remedy == remedy)
            return &entry;
    }
    // Remedy::None has no entry and ends here. A new Remedy value would too until it gets a row in
    // Remedies, and the functions below would then answer with empty results.
    return nullptr;
}

QStringList remedyFlags(Remedy remedy)
{
    const RemedyEntry *entry = remedyEntry(remedy);
    // Two cases give no option: a remedy without an entry, and an entry whose flag is nullptr. The
    // latter, PhoneMemory and RemoveFirst, change the second run by their intoPhoneMemory and
    // removesFirst fields instead.
    if (!entry || !entry->flag)
        return {};
    return {QString::fromUtf16(entry->flag)};
}

namespace {

// A long list is cut so that the question still fits on the screen.
constexpr int MaxListedLabels = 15;

QString labelList(const QStringList &labels)
{
    // mid() makes a new list, so the indent added below does not reach the caller's labels; a
    // shorter list is taken whole.
    QStringList shown = labels.mid(0, MaxListedLabels);
    for (QString &label : shown)
        label.prepend(u"  "_s);
    // The closing line counts what was cut: 18 labels show 15 and then a remainder of 3, while
    // exactly 15 show no such line.
    if (labels.size() > MaxListedLabels)
        shown.append(u"  "_s +
                     QCoreApplication::translate("InstallFailure", "и ещё %1").arg(labels.size() - MaxListedLabels));
    return shown.join(u'\n');
}

} // namespace

QString remedyQuestion(Remedy remedy, const QStringList &labels)
{
    const RemedyEntry *entry = remedyEntry(remedy);
    if (!entry)
        return {};
    // The labels go in after the translation, so each translated question must keep its %1. With a
    // single arg() call, a "%1" inside a label stays as it is.
    return QCoreApplication::translate("InstallFailure", entry->question).arg(labelList(labels));
}

QString remedyDoneText(Remedy remedy)
{
    const RemedyEntry *entry = remedyEntry(remedy);
    if (!entry)
        return {};
    return QCoreApplication::translate("InstallFailure", entry->doneText);
}

QString installFailureText(const QString &reason)
{
    const InstallFailure failure = explainInstallFailure(reason);
    // An empty sentence is the sign that nothing was recognised; the raw reason is then all there
    // is to show, and it is returned untrimmed.
    if (failure.sentence.isEmpty())
        return reason;
    // The reason stays visible behind the sentence because several reasons can share one sentence,
    // as the parse failures do.
    return failure.sentence + u" ("_s + reason.trimmed() + u')';
}

} // namespace vestrel
