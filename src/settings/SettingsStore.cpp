/*
 * Maps the program's settings to sections and keys of an IniFile and back, and holds the current
 * connection for all threads. readSettings() and writeSettings() handle the full set, while
 * readStartup() reads the position and the folders only when their switches are on. The folder
 * list is stored as the index of its last row under Count and one key per row. Count is thus one
 * less than the number of folders, and -1 means an empty list.
 */
#include "settings/SettingsStore.h"

#include <QMutex>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {
QMutex connectionMutex;
Connection currentConnection;
} // namespace

QString Ini::dirKey(int position)
{
    return u"Dir_"_s + QString::number(position);
}

// Returns a copy made under the lock, so address and port come from the same setConnection() call.
Connection connection()
{
    QMutexLocker lock(&connectionMutex);
    return currentConnection;
}

void setConnection(const Connection &value)
{
    QMutexLocker lock(&connectionMutex);
    currentConnection = value;
}

QString notValidIntegerText(const QString &text)
{
    return u"''%1'' is not a valid integer value"_s.arg(text);
}

std::optional<QStringList> readFolderList(const IniFile &ini, QString *error)
{
    // Read as text and not with readInteger(), so that a bad number can be reported in its own
    // words instead of turning into a default. A missing Count reads as 0, which still gives one
    // row.
    const QString countText = ini.readString(Ini::Dirs, Ini::Count, u"0"_s);
    const std::optional<int> count = parseIniInteger(countText);
    if (!count) {
        if (error)
            *error = notValidIntegerText(countText);
        return std::nullopt;
    }
    QStringList folders;
    // Count=2 reads Dir_0 to Dir_2, three rows; a negative Count reads none. The cap bounds the
    // loop when the file holds a huge number.
    const int last = std::min(*count, MaxFolderRows - 1);
    for (int i = 0; i <= last; ++i)
        folders << ini.readString(Ini::Dirs, Ini::dirKey(i), Ini::NoFolder);
    return folders;
}

LoadedSettings readSettings(const IniFile &ini, const QString &ipDefault, const QString &portDefault, QString *error)
{
    LoadedSettings loaded;
    SettingsValues &v = loaded.values;
    v.savePos = ini.readBool(Ini::Options, Ini::Pos, false);
    v.scanAtStart = ini.readBool(Ini::Options, Ini::Scan, false);
    v.usb = ini.readBool(Ini::Options, Ini::Usb, UsbDefault);
    v.ip = ini.readString(Ini::Options, Ini::Ip, ipDefault);
    v.port = ini.readString(Ini::Options, Ini::Port, portDefault);
    std::optional<QStringList> folders = readFolderList(ini, error);
    // A bad Count spoils only the folder list; the values read above remain usable.
    loaded.foldersValid = folders.has_value();
    if (folders)
        v.folders = *std::move(folders);
    return loaded;
}

bool writePosition(IniFile &ini, int top, int left)
{
    // Each call rewrites the file by itself. The first failure ends the chain, and what was
    // written before it stays.
    return ini.writeInteger(Ini::PosSection, Ini::Top, top) && ini.writeInteger(Ini::PosSection, Ini::Left, left);
}

QString readDeviceChoice(const IniFile &ini)
{
    return ini.readString(Ini::Options, Ini::Device, QString());
}

bool writeDeviceChoice(IniFile &ini, const QString &text)
{
    return ini.writeString(Ini::Options, Ini::Device, text);
}

bool writeWifiAddress(IniFile &ini, const Connection &address)
{
    return ini.writeString(Ini::Options, Ini::Ip, address.ip) && ini.writeString(Ini::Options, Ini::Port, address.port);
}

bool writeSettings(IniFile &ini, const SettingsValues &values)
{
    if (!ini.writeBool(Ini::Options, Ini::Pos, values.savePos) ||
        !ini.writeBool(Ini::Options, Ini::Scan, values.scanAtStart) ||
        !ini.writeBool(Ini::Options, Ini::Usb, values.usb) || !ini.writeString(Ini::Options, Ini::Ip, values.ip) ||
        !ini.writeString(Ini::Options, Ini::Port, values.port))
        return false;
    // One rewrite for the whole folder list: a rewrite per key would take
    // minutes for the longest lists.
    QList<std::pair<QString, QString>> dirs;
    dirs.reserve(values.folders.size() + 1);
    // Three folders give Count=2. Row keys left over from a longer list stay in the file, but
    // Count keeps readFolderList() from reaching them.
    dirs.append({Ini::Count, QString::number(values.folders.size() - 1)});
    for (int i = 0; i < values.folders.size(); ++i)
        dirs.append({Ini::dirKey(i), values.folders.at(i)});
    return ini.writeStrings(Ini::Dirs, dirs);
}

StartupSettings readStartup(const IniFile &ini, QString *error)
{
    StartupSettings s;
    s.restorePos = ini.readBool(Ini::Options, Ini::Pos, false);
    if (s.restorePos) {
        s.top = ini.readInteger(Ini::PosSection, Ini::Top, 0);
        s.left = ini.readInteger(Ini::PosSection, Ini::Left, 0);
    }
    s.scan = ini.readBool(Ini::Options, Ini::Scan, false);
    if (s.scan) {
        s.folders = readFolderList(ini, error);
        // Also matches rows that are empty but not null, since QString compares the two as equal.
        // readSettings() keeps such rows. The check is needed because a bad Count leaves no list.
        if (s.folders)
            s.folders->removeAll(QString());
    }
    return s;
}

} // namespace vestrel
