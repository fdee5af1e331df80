#pragma once

#include <QString>

namespace vestrel {

// Folder of the running executable, always ending with '/'. Every file of the
// program directory is ProgDir() + a fixed name.
QString ProgDir();

// Tests run the program's code against a folder of their own.
void setProgDirForTesting(const QString &dir);

inline QString DefaultIcon()
{
    return ProgDir() + QStringLiteral("0.png");
}
inline QString IconCache()
{
    return ProgDir() + QStringLiteral("img/");
}
inline QString ConfigPath()
{
    return ProgDir() + QStringLiteral("config.ini");
}

} // namespace vestrel
