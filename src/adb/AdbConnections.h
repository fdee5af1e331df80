#pragma once

#include "adb/Devices.h"
#include "settings/SettingsStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vestrel {

class TextBuffer;

// "IP:PORT", the serial adb gives a device that `adb connect IP:PORT` reached.
QString wifiSerial(const Connection &address);

// The WiFi connections this program made itself (and only those), so that it
// can end them when they are no longer the chosen one. Thread-safe.
QStringList ownConnections();
void noteOwnConnection(const QString &serial);
void forgetOwnConnection(const QString &serial);

// Ends every connection this program made except keep (empty: all of them),
// so that adb does not see an old address as a second device.
void releaseOwnConnections(const QString &keep);

// `adb connect` to the address, its output passed on piece by piece. A
// connection that adb reports as newly made counts as this program's own.
void connectWifi(const Connection &address, const std::function<void(const QString &)> &output);

// What the connect before a run gave: the serial adb gives the address (empty
// when the run is not over WiFi) and adb's words as they came.
struct RunConnection
{
    QString serial;
    QString output;
};

// The connect before an install or listing run. Without an address (not WiFi),
// every connection of ours is ended; with one, all but its own, then
// showStatus gets the "connecting" text before `adb connect` runs (false:
// stop, nullopt) and lines gets the connect's output as whole lines.
std::optional<RunConnection> connectForRun(const std::optional<Connection> &address,
                                           const std::function<bool(const QString &)> &showStatus, TextBuffer &lines);

// The attached devices (`adb devices -l`); nullopt when adb cannot be run.
std::optional<QList<DeviceInfo>> listDevices();

// The devices a run works on, from adb's list at this moment; nullopt when adb
// cannot be run. wifiSerial: the address a WiFi run connected to, which adb may
// not have reached; then the problem is said with adb's words (connectOutput).
std::optional<DevicePlan> planRun(const DeviceChoice &choice, const QString &wifiSerial, const QString &connectOutput,
                                  bool single);

// Whether adb still lists the device as usable; serial empty: whether any
// device is.
bool deviceStillThere(const QString &serial);

} // namespace vestrel
