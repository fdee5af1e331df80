#pragma once

#include <QFont>

namespace vestrel {

// The program's 11-pixel font: Tahoma, which the fixed layout is drawn for.
// Where fontconfig has no Tahoma, Wine's metric-compatible copy (Debian's
// fonts-wine, with Cyrillic) is loaded from its known place; failing that,
// the system's sans-serif.
QFont programFont();

} // namespace vestrel
