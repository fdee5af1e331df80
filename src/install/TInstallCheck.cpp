#include "install/TInstallCheck.h"

#include "adb/AdbCommands.h"
#include "apk/Badging.h"
#include "apk/SplitPackage.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"
#include "install/SplitChoice.h"
#include "runner/ConsoleRunner.h"

#include <QFileInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Standard output of an adb command that ended by itself in time.
std::optional<QString> runText(const Command &command)
{
    TextBuffer out;
    const RunResult run = RunDosInMemo(command, out, TInstallCheck::CommandTimeoutMs);
    if (!run.started || run.timedOut)
        return std::nullopt;
    return out.text();
}

} // namespace

TInstallCheck::TInstallCheck(QObject *context, InstallCheckView *view, QList<DeviceInfo> targets,
                             QList<InstallCheckItem> items, std::shared_ptr<std::atomic<quint64>> latest,
                             quint64 request)
    : m_context(context), m_view(view), m_targets(std::move(targets)), m_items(std::move(items)),
      m_latest(std::move(latest)), m_request(request)
{
}

bool TInstallCheck::superseded() const
{
    return shutdownRequested() || m_latest->load() != m_request;
}

void TInstallCheck::Execute()
{
    // A split package's native code is its base's own and its ABI splits'.
    QStringList packages;
    for (InstallCheckItem &item : m_items) {
        if (superseded())
            return;
        if (hasSplitPackageExtension(QFileInfo(item.filePath).fileName())) {
            const SplitPackage package = readSplitPackage(item.filePath);
            if (package.problem.isEmpty()) {
                item.needs.nativeCodes += splitAbis(package.splitEntries);
                item.needs.nativeCodes.removeDuplicates();
            }
        }
        // A name no package may have comes from a damaged or crafted file:
        // it never goes into a command.
        if (isPackageName(item.needs.packageName) && !packages.contains(item.needs.packageName))
            packages.append(item.needs.packageName);
    }

    QList<PhoneState> phones;
    for (const DeviceInfo &device : std::as_const(m_targets)) {
        phones.append(readPhone(device, packages));
        if (superseded())
            return;
    }

    QList<InstallCheckMark> marks;
    for (const InstallCheckItem &item : std::as_const(m_items)) {
        const bool damaged = !item.needs.packageName.isEmpty() && !isPackageName(item.needs.packageName);
        marks.append({item.filePath, damaged ? notApkText() : installWarning(item.needs, phones)});
    }
    runOnUi(m_context, [&] { m_view->showWarnings(m_request, marks); });
}

PhoneState TInstallCheck::readPhone(const DeviceInfo &device, const QStringList &packages)
{
    // Always by serial: the device list the check was planned from names it.
    const QString serial = device.serial;
    PhoneState phone;
    const std::optional<QString> props = runText(propertiesCommand(serial));
    if (props)
        phone = phoneStateFromProps(parseGetpropListing(*props));
    phone.title = deviceTitle(device);
    if (!props || packages.isEmpty() || superseded())
        return phone;

    // One listing of every package from Android 9 on; older phones are asked per package.
    if (phone.sdk >= VersionListingSdk) {
        const std::optional<QString> listed = runText(versionCodesCommand(serial));
        if (listed && !versionOptionRefused(*listed)) {
            const QHash<QString, qint64> codes = parseVersionCodes(*listed);
            for (const QString &package : packages) {
                if (codes.contains(package))
                    phone.versionCodes.insert(package, codes.value(package));
            }
            return phone;
        }
    }
    for (const QString &package : packages) {
        if (superseded())
            break;
        const std::optional<QString> dump = runText(packageDumpCommand(serial, package));
        if (!dump)
            continue;
        if (const std::optional<qint64> code = parseDumpsysVersionCode(*dump, package))
            phone.versionCodes.insert(package, *code);
    }
    return phone;
}

} // namespace vestrel
