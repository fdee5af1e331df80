#pragma once

#include <QString>
#include <QStringList>

namespace vestrel {

// A command for a console tool: the program by bare name and its arguments, each
// handed to the tool as one argument (a path with blanks, quotes or a leading
// dash can never add options). display is the command line as the user sees it
// ("adb -s SERIAL install \"C:\\x.apk\""), built by the caller for display and tests only.
struct Command
{
    QString program;
    QStringList args;
    QString display;
};

} // namespace vestrel
