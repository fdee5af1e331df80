#include "install/InstallTally.h"

#include "adb/Devices.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace vestrel {

// One device's outcome, in the first run or the second: its line of the row's
// tool tip names the device when there are several.
void InstallTally::Tally::record(int part, const DeviceInfo &device, bool failedHere, const QString &text)
{
    failed[part] = failedHere;
    notes[part] = notes.size() == 1 ? text : deviceTitle(device) + u": "_s + text;
    allOk = !failed.contains(true);
}

std::optional<InstallTally::Row> InstallTally::record(int devices, int part, const DeviceInfo &device, int index,
                                                      Outcome outcome, const QString &reason)
{
    std::lock_guard lock(m_mutex);
    Tally &tally = m_tallies[index];
    if (tally.notes.isEmpty()) {
        tally.pending = devices;
        tally.notes.resize(devices);
        tally.failed.resize(devices);
    }
    --tally.pending;
    ++m_done;
    if (outcome != Outcome::Skipped) {
        tally.ran = true;
        const bool installed = outcome == Outcome::Installed;
        if (installed)
            ++m_installed;
        // Alone, an installed row needs no tool tip; beside other devices it says so.
        tally.record(part, device, !installed,
                     installed && devices > 1 ? QCoreApplication::translate("vestrel::TInstall", "установлено")
                                              : reason);
    }
    if (tally.pending > 0 || !tally.ran)
        return std::nullopt;
    if (tally.allOk)
        ++m_rowsOk;
    return Row{tally.allOk, tally.tip()};
}

std::optional<InstallTally::Row> InstallTally::recordRetry(int devices, int part, const DeviceInfo &device, int index,
                                                           bool ok, const QString &note)
{
    std::lock_guard lock(m_mutex);
    Tally &tally = m_tallies[index];
    if (tally.failed.size() != devices)
        return std::nullopt;
    tally.record(part, device, !ok, note);
    return Row{tally.allOk, tally.tip()};
}

} // namespace vestrel
