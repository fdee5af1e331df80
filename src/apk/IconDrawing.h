#pragma once

#include "apk/EntryRead.h"
#include "apk/PngImage.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace android {
class ResTable;
}

namespace vestrel {

// Launcher icons that are XML drawables (adaptive icons, vectors and the
// wrappers around them) drawn as a phone draws them.

// The side of every icon drawn from XML, in pixels: the lists show icons at
// 24 px, so this leaves room for screens of four times the density while
// drawing and compressing stay quick.
inline constexpr int DrawnIconPx = 128;

// What drawing one icon may take, whatever its XML says: elements in all its
// files, nesting of elements, drawable files opened (each reference to an XML
// file counts; a bitmap counts once, as it is decoded once), and XML bytes read.
inline constexpr int MaxDrawableElements = 8192;
// Attributes of all its elements, as declared: a node may declare thousands that
// share its bytes. Eight for each element.
inline constexpr qint64 MaxDrawableAttributes = 8 * MaxDrawableElements;
inline constexpr int MaxDrawableDepth = 64;
inline constexpr int MaxDrawableFiles = 64;
inline constexpr qint64 MaxDrawableXmlBytes = 4 * 1024 * 1024;
// pathData characters parsed for one icon: paths may share one long string
// (a string resource, one entry of the XML's string pool) that the bytes read
// count only once.
inline constexpr qint64 MaxDrawablePathChars = 1024 * 1024;
// Characters of attribute text copied for one icon (paths, file names): many
// attributes may name one long string that the bytes read count only once.
// Room for the paths and as many again for the rest.
inline constexpr qint64 MaxDrawableTextChars = 2 * MaxDrawablePathChars;
// Pixels of the bitmaps one icon decodes, as their headers state them, checked
// before any is decoded: one bitmap of the largest size taken (MaxPngSide).
inline constexpr qint64 MaxDrawableBitmapPixels = qint64(MaxPngSide) * MaxPngSide;
// What one icon may take to draw. A real icon takes milliseconds; a drawing
// still running after this is given up at its next element, bitmap or path.
inline constexpr int MaxIconDrawingMs = 2000;

// Reads the archive entry called name, of no more than maxBytes.
using EntryReader = std::function<EntryRead(const QString &name, qint64 maxBytes, QByteArray *bytes)>;

// Draws the drawable in the XML entry entry (binary XML) into a DrawnIconPx
// square: an adaptive icon layered and clipped with Android's default mask,
// any other drawable unmasked. table resolves what the XML refers to, set for
// the phone the icon is drawn for. A null image, and why for the log, when
// the XML cannot be drawn.
QImage drawXmlIcon(const android::ResTable &table, const EntryReader &read, const QString &entry, QString *why);

} // namespace vestrel
