#include "adb/TWifiSwitch.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "common/Shutdown.h"
#include "runner/ConsoleRunner.h"

#include <atomic>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {
std::atomic<int> switchPort{DefaultWifiSwitchPort};
} // namespace

int wifiSwitchPort()
{
    return switchPort.load();
}

void setWifiSwitchPort(int port)
{
    switchPort.store(port);
}

TWifiSwitch::TWifiSwitch(QObject *context, WifiSwitchView *view, QString serial)
    : ViewWorker(context, view), m_serial(std::move(serial))
{
}

void TWifiSwitch::Execute()
{
    if (!onUi([&] { m_view->setStatus(tr("Переключение телефона на WiFi...")); }))
        return;

    // The address first: once the phone's adb restarts, the USB connection drops for a while.
    TextBuffer addressOutput;
    const RunResult asked = RunDosInMemo(wifiAddressCommand(m_serial), addressOutput);
    if (shutdownRequested())
        return;
    if (!asked.started) {
        failWith(tr("adb не запускается"));
        return;
    }
    const QString ip = parseWifiAddress(addressOutput.text());
    if (ip.isEmpty()) {
        failWith(tr("Телефон не сообщил свой WiFi-адрес: включите на нём WiFi"));
        return;
    }

    const int port = wifiSwitchPort();
    TextBuffer restartOutput;
    const RunResult restarted = RunDosInMemo(tcpipCommand(m_serial, port), restartOutput);
    if (shutdownRequested())
        return;
    // adbd answers "restarting in TCP mode port: PORT" (restart_tcp_service in its services.cpp).
    if (!restartOutput.text().contains(u"restarting in TCP mode"_s)) {
        failWith(tr("Телефон не перешёл на WiFi: %1")
                     .arg(installFailureReason(restartOutput.text(), restarted.errorOutput, restarted.started)));
        return;
    }

    const Connection address{ip, QString::number(port)};
    const QString serial = wifiSerial(address);
    if (!onUi([&] {
            m_view->storeWifiAddress(address);
            m_view->setStatus(connectingText(serial));
        }))
        return;
    QString lastOutput;
    for (int attempt = 0; attempt < ConnectTries; ++attempt) {
        lastOutput.clear();
        connectWifi(address, [&lastOutput](const QString &piece) { lastOutput += piece; });
        if (shutdownRequested())
            return;
        if (deviceStillThere(serial)) {
            // The user asked for this connection and it becomes the menu's choice: no
            // later run may end it as one left over from WiFi mode.
            forgetOwnConnection(serial);
            const QString done = tr("Телефон подключён по WiFi: %1").arg(serial);
            if (onUi([&] {
                    m_view->chooseDevice(serial);
                    m_view->setStatus(QString());
                }))
                onUi([&] { m_view->msg(done); });
            return;
        }
        // The phone's adb is still restarting.
        if (!sleepUnlessShutdown(ConnectPauseMs))
            return;
    }
    failWith(connectFailedText(serial, lastOutput));
}

} // namespace vestrel
