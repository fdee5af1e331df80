#pragma once

#include "settings/IniFile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vestrel {

// Names in config.ini.
namespace Ini {
inline const QString Options = QStringLiteral("Options");
inline const QString Pos = QStringLiteral("POS");
inline const QString Scan = QStringLiteral("scan");
inline const QString Usb = QStringLiteral("USB");
inline const QString Ip = QStringLiteral("IP");
inline const QString Port = QStringLiteral("port");
// The device menu's choice: a serial, "*" for every device, missing for none.
inline const QString Device = QStringLiteral("device");
inline const QString Dirs = QStringLiteral("DIRS");
inline const QString Count = QStringLiteral("count");
inline const QString PosSection = QStringLiteral("pos");
inline const QString Top = QStringLiteral("x");  // the top, whatever the name says
inline const QString Left = QStringLiteral("y"); // the left
inline const QString NoFolder = QStringLiteral("none");
QString dirKey(int position); // "Dir_" + position
} // namespace Ini

// The WiFi address and port of the phone, as last loaded. Set on the UI thread by
// LoadALL only; workers take both values in one step with connection().
struct Connection
{
    QString ip;
    QString port;
    bool operator==(const Connection &) const = default;
};
Connection connection();
void setConnection(const Connection &value);

// The values of "POS", "scan" and "USB" as last read. UI thread only.
inline bool SavePosFlag = false;
inline bool ScanAtStartFlag = false;
inline bool UsbFlag = false;

// A missing "USB" key means the phone's own memory: a fresh install must not
// aim at the SD card, which today's phones refuse ("Unknown option -s").
constexpr bool UsbDefault = true;

// More rows than this are never made from "count": a damaged file must not
// stall the program with millions of rows.
constexpr int MaxFolderRows = 65536;

// "''<text>'' is not a valid integer value"
QString notValidIntegerText(const QString &text);

// The folder list: "Dir_0" to "Dir_<count>" ("none" for a missing key), or
// nothing when count < 0. nullopt when "count" is no whole number; error then
// holds the message.
std::optional<QStringList> readFolderList(const IniFile &ini, QString *error);

// Everything the settings window shows, in the order in which it is read and
// written.
struct SettingsValues
{
    bool savePos = false;
    bool scanAtStart = false;
    bool usb = UsbDefault;
    QString ip;
    QString port;
    QStringList folders;
};

// Reads the file as LoadALL does. ipDefault and portDefault stand for missing
// keys (the fields' current texts). folders is nullopt after a "count" error,
// with the message in *error; the values before it are read all the same.
struct LoadedSettings
{
    SettingsValues values;
    bool foldersValid = true;
};
LoadedSettings readSettings(const IniFile &ini, const QString &ipDefault, const QString &portDefault, QString *error);

// Write the [Options] entries one by one, then "count" and the "Dir_" keys in
// one step, stopping at the first write that fails (ini.errorString() says
// why); what was written before stays, and the [DIRS] section is written
// whole or not at all. "Dir_" keys above the new count are left alone.
bool writeSettings(IniFile &ini, const SettingsValues &values);
bool writePosition(IniFile &ini, int top, int left);

// The device menu's choice as stored ("" when the key is missing).
QString readDeviceChoice(const IniFile &ini);
bool writeDeviceChoice(IniFile &ini, const QString &text);
// The WiFi address alone, as the settings window would write it.
bool writeWifiAddress(IniFile &ini, const Connection &address);

// What the start-up step acts on.
struct StartupSettings
{
    bool restorePos = false;
    int top = 0;
    int left = 0;
    bool scan = false;
    // Folders to search; an empty path is passed over, since searching it
    // would walk the program's current folder. nullopt after a "count" error.
    std::optional<QStringList> folders;
};
StartupSettings readStartup(const IniFile &ini, QString *error);

} // namespace vestrel
