/*
 * Builds the adb commands for installing, connecting and listing, and interprets what an install
 * printed. Each command carries separate arguments for running and a display text.
 */
#include "device/InstallCommand.h"

#include "runner/ConsoleRunner.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vestrel {

Command installCommand(InstallTarget target, bool reinstall, const QString &apkPath)
{
    Command command;
    command.program = u"adb"_s;
    command.args << u"install"_s;
    if (target == InstallTarget::SdCard)
        command.args << u"-s"_s;
    if (reinstall)
        command.args << u"-r"_s;
    command.args << apkPath;

    // Repeats the flag order of the arguments: SD card with reinstall shows adb install -s -r "a
    // b.apk". Only the display text has the quotes; in the arguments they would become part of the
    // file name.
    QString prefix = u"adb install "_s;
    if (target == InstallTarget::SdCard)
        prefix += u"-s "_s;
    if (reinstall)
        prefix += u"-r "_s;
    command.display = prefix + QLatin1Char('"') + apkPath + QLatin1Char('"');
    return command;
}

Command connectCommand(const QString &ip, const QString &port)
{
    const QString address = ip + QLatin1Char(':') + port;
    // Run in streaming mode with no parameters: its command line ends in one blank.
    return Command{u"adb"_s, {u"connect"_s, address}, streamingCommandLine(u"adb connect "_s + address, QString())};
}

Command listingCommand()
{
    return Command{u"adb"_s, {u"shell"_s, u"ls"_s, u"data/app"_s}, u"adb shell ls data/app"_s};
}

bool installSucceeded(const QString &output)
{
    return output.contains(u"Success"_s, Qt::CaseSensitive);
}

QString installFailureReason(const QString &output, const QString &errorOutput, bool started)
{
    if (!started)
        return u"adb не запускается"_s;
    // Newer adb reports on standard error, older ones on standard output.
    static const QRegularExpression failure(u"Failure \\[([^\\]\\r\\n]*)\\]"_s);
    // Both streams are searched for the bracketed report before any plain line is considered.
    // Empty brackets do not count.
    for (const QString *text : {&errorOutput, &output}) {
        const QRegularExpressionMatch match = failure.match(*text);
        if (match.hasMatch() && !match.captured(1).trimmed().isEmpty())
            return match.captured(1).trimmed();
    }
    // Without a report, the last non-blank line wins, and standard output is consulted only if
    // standard error has none.
    for (const QString *text : {&errorOutput, &output}) {
        const QStringList lines = text->split(QRegularExpression(u"[\\r\\n]+"_s), Qt::SkipEmptyParts);
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const QString line = it->trimmed();
            if (!line.isEmpty())
                return line;
        }
    }
    return u"adb ничего не ответил"_s;
}

} // namespace vestrel
