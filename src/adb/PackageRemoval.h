#pragma once

#include <QString>

namespace vestrel {

class TextBuffer;

// How long one `adb uninstall` may take.
inline constexpr int UninstallTimeoutMs = 120000;

// One `adb -s SERIAL uninstall PACKAGE` within its time limit; adb's output
// goes to output. Empty when the package went, else why it stayed. The package
// is one isPackageName() accepts.
QString uninstallPackage(const QString &serial, const QString &package, TextBuffer &output);

} // namespace vestrel
