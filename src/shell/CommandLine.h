#pragma once

#include <QString>
#include <QStringList>

namespace vestrel {

// What the program was started with.
struct CommandLine
{
    bool verbose = false; // every failure passed over goes to standard error
    QStringList files;    // absolute paths, in the order given
};

// The licence, as --version and the About window give it.
QString licenceNotice();

// Reads the application's arguments. --help and --version print their text and
// end the program, as does an unknown option (with its error).
CommandLine parseCommandLine();

// Whether the arguments ask for help or the version, which parseCommandLine()
// prints and ends with: those need no window system. Qt's own options
// (-platform NAME, -style NAME, ...) are left to QApplication.
bool onlyPrints(int argc, char **argv);

} // namespace vestrel
