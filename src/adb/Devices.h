#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vestrel {

// One device as the adb server lists it.
struct DeviceInfo
{
    QString serial;
    // adb's own word: "device", "unauthorized", "offline", "recovery", ...
    QString state;
    QString model; // as `devices -l` gives it (blanks made "_"); may be empty
    QString product;

    bool usable() const { return state == u"device"; }
    bool operator==(const DeviceInfo &) const = default;
};

// `adb devices` and `adb devices -l`: "List of devices attached", then one line
// per device, "SERIAL\tSTATE" or, long, the serial padded to 22 columns, the
// state and "usb:... product:... model:... device:... transport_id:N". The state
// may hold blanks ("no permissions (...)"). Lines of the server's start-up
// ("* daemon ...") are passed over.
QList<DeviceInfo> parseDeviceList(const QString &output);

// The stream of `adb track-devices`: each message is four hex digits giving the
// length of what follows, a device list in the short form. feed() takes the
// bytes as they come and returns the newest whole list, if one was completed.
class TrackDevicesReader
{
public:
    std::optional<QList<DeviceInfo>> feed(const QByteArray &bytes);
    // The stream held something that is no message (an adb without the command
    // prints its help or an error).
    bool broken() const { return m_broken; }

private:
    QByteArray m_pending;
    bool m_broken = false;
};

// The state in the menu's words: "подключён", "ждёт разрешения на телефоне",
// "не отвечает"; adb's own word for the rarer ones.
QString deviceStateWords(const QString &state);

// "Model (SERIAL)" or just the serial when adb gives no model.
QString deviceTitle(const DeviceInfo &device);

// What the device menu has chosen, as config.ini keeps it: a serial, every
// usable device, or nothing yet.
struct DeviceChoice
{
    QString serial;   // empty: none
    bool all = false; // "Все подключённые"

    static DeviceChoice fromText(const QString &text);
    QString toText() const;
    bool operator==(const DeviceChoice &) const = default;
};

// The devices a run works on, worked out from the list at its start.
struct DevicePlan
{
    QList<DeviceInfo> targets;
    // More than one device is attached, so each command names its target with
    // `-s`; with one, adb's own choice is that device and commands stay as they were.
    bool named = false;
    // Why there is no target, in words for the status label and the summary.
    QString problem;

    bool ok() const { return problem.isEmpty(); }
};

// Texts of the cases adb itself leaves unexplained.
QString noDeviceText();        // "Телефон не подключён"
QString unauthorizedText();    // "Подтвердите отладку на экране телефона"
QString notAnsweringText();    // "Телефон не отвечает"
QString chooseDeviceText();    // several devices and none chosen
QString chooseOneDeviceText(); // a listing with "Все подключённые"
// "Подключение к IP:PORT..." while `adb connect` waits.
QString connectingText(const QString &serial);
// The connect failed: the address and adb's last words.
QString connectFailedText(const QString &serial, const QString &adbOutput);

// A WiFi run's problem in words: a target that is missing or does not answer
// means `adb connect` did not reach the address, and adb's last words say why.
QString wifiProblem(const QString &problem, const QString &serial, const QString &connectOutput);

// wifiSerial: non-empty in WiFi mode, the IP:PORT that `adb connect` reached;
// that device is the target whatever the menu says. single: the run works on
// one device only (the listing).
DevicePlan planDevices(const QList<DeviceInfo> &devices, const DeviceChoice &choice, const QString &wifiSerial,
                       bool single);

// `-s SERIAL` before a command's own arguments; nothing for an empty serial
// (adb's own choice).
QStringList serialArgs(const QString &serial);

} // namespace vestrel
