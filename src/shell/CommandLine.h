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
// end the program with 0; an unknown option prints its error and the usage to
// standard error and ends it with 2.
CommandLine parseCommandLine();

// Whether parseCommandLine() would only print and end (help, the version, a wrong
// option): then no window system is needed. Qt's own options (-platform NAME,
// -style NAME, ...) are left to QApplication.
bool onlyPrints(int argc, char **argv);

} // namespace vestrel
