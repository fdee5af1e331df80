#pragma once

#include <QPainterPath>
#include <QString>
#include <QStringView>

#include <optional>

namespace vestrel {

// An icon's path text is a few kilobytes; a longer one is refused before it is read.
inline constexpr qsizetype MaxPathDataChars = 256 * 1024;

// The most pieces one path may add up to: each moveto, line, curve, closing and empty
// command counts one, an arc counts the Bézier curves drawn for it.
inline constexpr int MaxPathSegments = 65536;

// The path an Android vector drawable's pathData text describes, in viewport units, read
// as Android's own parser reads it; nothing when the text is malformed (as Android rejects
// it or draws nothing of it), longer than MaxPathDataChars or yields more than
// MaxPathSegments segments. An empty text is an empty path. The path fills by the nonzero
// rule, Android's default fillType. `error`, when given, gets why nothing came out (English,
// for the log).
std::optional<QPainterPath> parsePathData(QStringView data, QString *error = nullptr);

} // namespace vestrel
