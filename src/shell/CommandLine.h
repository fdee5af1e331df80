#pragma once

#include <QStringList>

namespace vestrel {

// What the program was started with.
struct CommandLine
{
    bool verbose = false; // every failure passed over goes to standard error
    QStringList files;    // absolute paths, in the order given
};

// Reads the application's arguments. --help and --version print their text and
// end the program, as does an unknown option (with its error).
CommandLine parseCommandLine();

} // namespace vestrel
