#pragma once

#include <QString>

#include <optional>

namespace vestrel {

// Folder of the running executable, always ending with '/'. Tools placed
// beside the program (adb) are looked up here first.
QString ProgDir();

// Folder of the program's read-only files (0.png), ending with '/': the
// share/vestrel folder of an installed tree, else the program folder.
QString DataDir();

// A portable copy (its folder writable, no installed tree around it) keeps
// config.ini and img/ beside the program. An installed copy keeps config.ini in
// the user's configuration folder and img/ in the user's cache folder, and
// never writes into the program's folder. Either makes its img/ (and the
// installed one its configuration folder) on first use. Decided once per
// program folder.
bool isPortable();
// Folder of config.ini, ending with '/'.
QString ConfigDir();
// Folder that holds the icon cache img/, ending with '/'.
QString CacheDir();

// Tests run the program's code against a folder of their own.
void setProgDirForTesting(const QString &dir);
// Tests answer whether the program folder is writable: root may write anywhere.
void setProgDirWritableForTesting(std::optional<bool> writable);

inline QString DefaultIcon()
{
    return DataDir() + QStringLiteral("0.png");
}
inline QString IconCache()
{
    return CacheDir() + QStringLiteral("img/");
}
inline QString ConfigPath()
{
    return ConfigDir() + QStringLiteral("config.ini");
}

} // namespace vestrel
