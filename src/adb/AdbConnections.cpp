#include "adb/AdbConnections.h"

#include "adb/AdbCommands.h"
#include "adb/Log.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"

#include <QMutex>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

QMutex ownMutex;
QStringList ownSerials;

} // namespace

QString wifiSerial(const Connection &address)
{
    return address.ip + u':' + address.port;
}

QStringList ownConnections()
{
    QMutexLocker lock(&ownMutex);
    return ownSerials;
}

void noteOwnConnection(const QString &serial)
{
    QMutexLocker lock(&ownMutex);
    if (!ownSerials.contains(serial))
        ownSerials.append(serial);
}

void forgetOwnConnection(const QString &serial)
{
    QMutexLocker lock(&ownMutex);
    ownSerials.removeAll(serial);
}

void releaseOwnConnections(const QString &keep)
{
    for (const QString &serial : ownConnections()) {
        if (serial == keep)
            continue;
        TextBuffer output;
        const RunResult run = RunDosInMemo(disconnectCommand(serial), output);
        if (!run.started)
            return;
        qCInfo(lcAdb) << "disconnected" << serial << output.text().trimmed();
        forgetOwnConnection(serial);
    }
}

void connectWifi(const Connection &address, const std::function<void(const QString &)> &output)
{
    QString all;
    CaptureConsoleOutput(connectCommand(address.ip, address.port), [&](const QString &piece) {
        all += piece;
        output(piece);
    });
    // "connected to HOST:PORT" for a new connection; "already connected to" for
    // one that was there before (connect_device in adb's services.cpp).
    const QString serial = wifiSerial(address);
    for (const QString &line : all.split(u'\n')) {
        const QString text = line.trimmed();
        if (text.startsWith(u"connected to "_s))
            noteOwnConnection(serial);
        // adb keeps an address it could not reach as "offline", and the next
        // connect would only say "already connected". The entry is this
        // attempt's own (one made before would have been "already connected").
        if (text.startsWith(u"failed to connect to "_s)) {
            TextBuffer dropped;
            RunDosInMemo(disconnectCommand(serial), dropped);
        }
    }
}

std::optional<RunConnection> connectForRun(const std::optional<Connection> &address,
                                           const std::function<bool(const QString &)> &showStatus, TextBuffer &lines)
{
    RunConnection connected;
    if (!address) {
        // Connections this program made in WiFi mode would be a second device now.
        releaseOwnConnections({});
        return connected;
    }
    connected.serial = wifiSerial(*address);
    releaseOwnConnections(connected.serial);
    // An address that accepts but never answers keeps adb waiting: say what it waits for.
    if (!showStatus(connectingText(connected.serial)))
        return std::nullopt;
    // The streaming collector gathers the connect output as whole lines.
    OutputCollector collector(lines);
    connectWifi(*address, [&](const QString &piece) {
        connected.output += piece;
        collector(piece);
    });
    collector.flush();
    return connected;
}

std::optional<QList<DeviceInfo>> listDevices()
{
    TextBuffer output;
    const RunResult run = RunDosInMemo(devicesCommand(), output);
    if (!run.started)
        return std::nullopt;
    return parseDeviceList(output.text());
}

std::optional<DevicePlan> planRun(const DeviceChoice &choice, const QString &wifiSerial, const QString &connectOutput,
                                  bool single)
{
    const std::optional<QList<DeviceInfo>> devices = listDevices();
    if (!devices)
        return std::nullopt;
    DevicePlan plan = planDevices(*devices, choice, wifiSerial, single);
    if (!wifiSerial.isEmpty() && !plan.ok())
        plan.problem = wifiProblem(plan.problem, wifiSerial, connectOutput);
    return plan;
}

bool deviceStillThere(const QString &serial)
{
    const std::optional<QList<DeviceInfo>> devices = listDevices();
    if (!devices)
        return true; // adb cannot tell; each row then says why it failed
    for (const DeviceInfo &d : *devices) {
        if (d.usable() && (serial.isEmpty() || d.serial == serial))
            return true;
    }
    return false;
}

} // namespace vestrel
