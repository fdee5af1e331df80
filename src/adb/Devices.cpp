#include "adb/Devices.h"

#include "runner/OutputDecoder.h"

#include <QCoreApplication>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// The words adb's server uses for a connection state (adb/transport.cpp,
// to_string(ConnectionState)); "no permissions (...)" carries an explanation.
bool isStateWord(const QString &word)
{
    static const QStringList states = {u"device"_s,     u"offline"_s,    u"unauthorized"_s, u"authorizing"_s,
                                       u"connecting"_s, u"bootloader"_s, u"recovery"_s,     u"rescue"_s,
                                       u"sideload"_s,   u"host"_s,       u"unknown"_s,      u"no"_s};
    return states.contains(word);
}

// The "key:value" fields that `devices -l` appends after the state.
bool isLongField(const QString &token)
{
    static const QRegularExpression field(u"^(usb|product|model|device|transport_id):"_s);
    return field.match(token).hasMatch();
}

std::optional<DeviceInfo> parseDeviceLine(QString line)
{
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u'*') || line.startsWith(u"List of devices"_s))
        return std::nullopt;
    DeviceInfo device;
    const qsizetype tab = line.indexOf(u'\t');
    if (tab > 0) {
        device.serial = line.left(tab);
        device.state = line.mid(tab + 1).trimmed();
    } else {
        // "%-22s %s": the serial padded to 22 characters, then the state (adb's
        // transport.cpp, append_transport). A device without a serial shows a
        // placeholder with blanks of its own.
        static const QString noSerial = u"(no serial number)"_s;
        const bool unnamed = line.startsWith(noSerial);
        QStringList tokens =
            line.sliced(unnamed ? noSerial.size() : 0).split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
        if (tokens.size() < (unnamed ? 1 : 2))
            return std::nullopt;
        device.serial = unnamed ? noSerial : tokens.takeFirst();
        while (!tokens.isEmpty() && isLongField(tokens.constLast())) {
            const QString token = tokens.takeLast();
            const qsizetype colon = token.indexOf(u':');
            const QString key = token.left(colon);
            if (key == u"model")
                device.model = token.mid(colon + 1);
            else if (key == u"product")
                device.product = token.mid(colon + 1);
        }
        device.state = tokens.join(u' ');
    }
    if (device.state.isEmpty() || !isStateWord(device.state.section(u' ', 0, 0)))
        return std::nullopt;
    return device;
}

} // namespace

QList<DeviceInfo> parseDeviceList(const QString &output)
{
    QList<DeviceInfo> devices;
    for (const QString &line : output.split(u'\n')) {
        if (const std::optional<DeviceInfo> device = parseDeviceLine(line))
            devices.append(*device);
    }
    return devices;
}

std::optional<QList<DeviceInfo>> TrackDevicesReader::feed(const QByteArray &bytes)
{
    std::optional<QList<DeviceInfo>> newest;
    if (m_broken)
        return newest;
    m_pending += bytes;
    while (m_pending.size() >= 4) {
        bool hex = false;
        const int length = m_pending.left(4).toInt(&hex, 16);
        if (!hex || length < 0) {
            m_broken = true;
            m_pending.clear();
            break;
        }
        if (m_pending.size() < 4 + length)
            break;
        newest = parseDeviceList(QString::fromUtf8(m_pending.mid(4, length)));
        m_pending.remove(0, 4 + length);
    }
    return newest;
}

QString deviceStateWords(const QString &state)
{
    if (state == u"device")
        return QCoreApplication::translate("Devices", "подключён");
    if (state == u"unauthorized")
        return QCoreApplication::translate("Devices", "ждёт разрешения на телефоне");
    if (state == u"offline")
        return QCoreApplication::translate("Devices", "не отвечает");
    return state;
}

QString deviceTitle(const DeviceInfo &device)
{
    if (device.model.isEmpty())
        return device.serial;
    // adb writes every character of the model that is not a letter or digit as "_".
    QString model = device.model;
    model.replace(u'_', u' ');
    return model + u" ("_s + device.serial + u')';
}

DeviceChoice DeviceChoice::fromText(const QString &text)
{
    DeviceChoice choice;
    if (text == u"*")
        choice.all = true;
    else
        choice.serial = text;
    return choice;
}

QString DeviceChoice::toText() const
{
    return all ? u"*"_s : serial;
}

QString noDeviceText()
{
    return QCoreApplication::translate("Devices", "Телефон не подключён");
}

QString unauthorizedText()
{
    return QCoreApplication::translate("Devices", "Подтвердите отладку на экране телефона");
}

QString notAnsweringText()
{
    return QCoreApplication::translate("Devices", "Телефон не отвечает");
}

QString chooseDeviceText()
{
    return QCoreApplication::translate("Devices", "Подключено несколько устройств: выберите одно в меню «Устройство»");
}

QString chooseOneDeviceText()
{
    return QCoreApplication::translate("Devices", "Выберите одно устройство в меню «Устройство»");
}

QString connectingText(const QString &serial)
{
    return QCoreApplication::translate("Devices", "Подключение к %1...").arg(serial);
}

QString connectFailedText(const QString &serial, const QString &adbOutput)
{
    const QString text = QCoreApplication::translate("Devices", "Не удалось подключиться к %1").arg(serial);
    const QString why = lastOutputLine(adbOutput);
    return why.isEmpty() ? text : text + u": "_s + why;
}

QString wifiProblem(const QString &problem, const QString &serial, const QString &connectOutput)
{
    // adb keeps an address it could not reach in its list as "offline".
    if (problem == noDeviceText() || problem == notAnsweringText())
        return connectFailedText(serial, connectOutput);
    return problem;
}

namespace {

QString problemOf(const DeviceInfo &device)
{
    if (device.usable())
        return {};
    return device.state == u"unauthorized" ? unauthorizedText() : notAnsweringText();
}

// Why none of the listed devices can be used.
QString problemOfAll(const QList<DeviceInfo> &devices)
{
    if (devices.isEmpty())
        return noDeviceText();
    for (const DeviceInfo &d : devices) {
        if (d.state == u"unauthorized")
            return unauthorizedText();
    }
    return notAnsweringText();
}

} // namespace

DevicePlan planDevices(const QList<DeviceInfo> &devices, const DeviceChoice &choice, const QString &wifiSerial,
                       bool single)
{
    DevicePlan plan;
    plan.named = devices.size() > 1;
    auto find = [&devices](const QString &serial) -> const DeviceInfo * {
        for (const DeviceInfo &d : devices) {
            if (d.serial == serial)
                return &d;
        }
        return nullptr;
    };
    auto target = [&plan](const DeviceInfo &d) {
        plan.problem = problemOf(d);
        if (plan.ok())
            plan.targets = {d};
        return plan;
    };

    if (!wifiSerial.isEmpty()) {
        if (const DeviceInfo *d = find(wifiSerial))
            return target(*d);
        plan.problem = noDeviceText();
        return plan;
    }
    QList<DeviceInfo> usable;
    for (const DeviceInfo &d : devices) {
        if (d.usable())
            usable.append(d);
    }
    if (choice.all && !single) {
        if (usable.isEmpty())
            plan.problem = problemOfAll(devices);
        plan.targets = usable;
        return plan;
    }
    if (!choice.serial.isEmpty()) {
        if (const DeviceInfo *d = find(choice.serial))
            return target(*d);
    }
    // The chosen device is not there (or none is chosen): one usable device
    // needs no choice.
    if (usable.size() == 1)
        return target(usable.first());
    if (usable.isEmpty())
        plan.problem = problemOfAll(devices);
    else
        plan.problem = choice.all ? chooseOneDeviceText() : chooseDeviceText();
    return plan;
}

QStringList serialArgs(const QString &serial)
{
    if (serial.isEmpty())
        return {};
    return {u"-s"_s, serial};
}

} // namespace vestrel
