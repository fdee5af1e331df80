#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>

namespace vestrel {

struct DeviceInfo;

// Each row's outcomes on the devices of an install run, as the device parts
// report them from their threads. A row is green when every device took it,
// and its colour is known once every device has an outcome for it.
// Thread-safe.
class InstallTally
{
public:
    enum class Outcome { Installed, Failed, Skipped };
    // A row whose colour is known, with its tool tip (empty: none).
    struct Row
    {
        bool ok = true;
        QString tip;
    };

    // One device's outcome for a row in the first run; devices: how many the
    // run has, part: this one's number. The row once every device has an
    // outcome and one of them ran it.
    std::optional<Row> record(int devices, int part, const DeviceInfo &device, int index, Outcome outcome,
                              const QString &reason);
    // A row's outcome on one device after the second run; the row's colour and
    // tool tip follow every device's outcome. None for a row the first run did
    // not record on every device.
    std::optional<Row> recordRetry(int devices, int part, const DeviceInfo &device, int index, bool ok,
                                   const QString &note);

    // Read by every part's status update.
    int installed() const { return m_installed.load(); } // APK x device
    int done() const { return m_done.load(); }
    int rowsOk() const { return m_rowsOk.load(); }

private:
    struct Tally
    {
        int pending = 0;
        bool ran = false;
        bool allOk = true;
        QStringList notes;
        QList<bool> failed; // by part

        void record(int part, const DeviceInfo &device, bool failedHere, const QString &text);
        QString tip() const { return notes.join(u'\n'); }
    };

    std::mutex m_mutex;
    QHash<int, Tally> m_tallies;
    // Written under the mutex.
    std::atomic<int> m_installed{0};
    std::atomic<int> m_done{0};
    std::atomic<int> m_rowsOk{0};
};

} // namespace vestrel
