#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

namespace vestrel {

// Every PNG the program takes in (icons out of APKs, icons downloaded from the
// catalogue, the image files the lists show) passes these checks, so a picture
// that is cached is also one that can be shown.

// No icon is this large on a side; a bigger picture is refused before its
// pixels are decoded.
inline constexpr int MaxPngSide = 4096;

// The eight bytes every PNG file starts with.
bool hasPngSignature(QByteArrayView data);

// A whole PNG image that the lists can show: the signature, a header size of
// at most MaxPngSide on each side, an end chunk (a file cut short has none),
// and pixels that decode.
bool isUsablePng(QByteArrayView data);

// The size an image entry of any format an APK's icon comes in (PNG, WebP
// lossy or lossless, JPEG, GIF, BMP) states in its header, by its content and
// not its name; an invalid size when it states none.
QSize bitmapSize(QByteArrayView data);

// The picture of such an entry, decoded once, with the same cap on its size
// (and a PNG with an end chunk); made smaller while decoding, keeping its
// shape, when a side is larger than maxSide. A null image otherwise.
QImage decodeBitmap(QByteArrayView data, int maxSide = MaxPngSide);

// The image as PNG bytes that pass isUsablePng; empty when it cannot be written.
QByteArray encodePng(const QImage &image);

// Reads a PNG file the same way: a null image when the path is no regular
// file, holds no PNG, is larger than MaxPngSide on a side or does not decode.
QImage readPngFile(const QString &path);

} // namespace vestrel
