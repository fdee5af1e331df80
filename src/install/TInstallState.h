#pragma once

// What the files of the install run share: TInstall's private types.

#include "adb/Devices.h"
#include "install/InstallBytes.h"
#include "install/InstallFailure.h"
#include "install/InstallTally.h"
#include "install/TInstall.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace vestrel {

// One device's share of the run.
struct TInstall::DevicePart
{
    int number = 0;
    DeviceInfo device;
    QString serial; // as -s names it; empty: adb's own choice
    int installed = 0;
    int done = 0;
    bool gone = false;
    // The device's properties, read once when a split package or a remedy needs them.
    std::optional<QHash<QString, QString>> props;
};

// A failed row on a device, with the remedy on offer and what the first run used.
struct TInstall::Retry
{
    int part = 0;
    int row = 0;
    Remedy remedy = Remedy::None;
    QString path;
    QString label;
    QString package;
    InstallTarget where = InstallTarget::PhoneMemory;
    bool reinstall = false;
};

// What the parts share: the ask-mode answers (one question per row, whichever
// part comes first), the failures with a remedy, and each row's outcomes.
struct TInstall::Shared
{
    struct Answer
    {
        InstallTarget where = InstallTarget::PhoneMemory;
        bool reinstall = false;
    };

    std::mutex mutex;
    std::condition_variable answered;
    QHash<int, Answer> answers;
    QList<int> asking;
    bool stopped = false;
    // One dialog at a time.
    std::mutex questionMutex;
    // Failures with a remedy, in the order they happened.
    QList<Retry> retries;
    InstallTally tally;
    InstallBytes bytes;
    // Since the run began: the time of the bytes' samples.
    QElapsedTimer clock;
};

} // namespace vestrel
