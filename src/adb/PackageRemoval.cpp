#include "adb/PackageRemoval.h"

#include "adb/AdbCommands.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"

#include <QCoreApplication>

namespace vestrel {

QString uninstallPackage(const QString &serial, const QString &package, TextBuffer &output)
{
    // A device lost after the check leaves adb waiting for it: the limit ends that.
    const RunResult run = RunDosInMemo(uninstallCommand(serial, package), output, UninstallTimeoutMs);
    if (run.timedOut)
        return QCoreApplication::translate("PackageRemoval", "adb не ответил за %1 с").arg(UninstallTimeoutMs / 1000);
    const QString text = output.text();
    if (uninstallSucceeded(text))
        return {};
    return installFailureReason(text, run.errorOutput, run.started);
}

} // namespace vestrel
