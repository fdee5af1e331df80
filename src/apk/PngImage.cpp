#include "apk/PngImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace vestrel {

namespace {

constexpr QByteArrayView PngSignature("\x89PNG\r\n\x1a\n", 8);
// Qt's PNG writer takes quality q as zlib level (100 - q) / 11: 80 is level 1.
constexpr int FastPngQuality = 80;

// The header's size is checked before a single pixel is decoded. An empty
// format lets the reader tell it from the content. A picture with a side above
// maxSide is scaled down while it is read.
QImage readCapped(QIODevice *device, const QByteArray &format = "png", int maxSide = MaxPngSide)
{
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(format.isEmpty());
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxPngSide || size.height() > MaxPngSide)
        return {};
    if (size.width() > maxSide || size.height() > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// A file cut short has no end chunk; it is refused before the decoder sees it.
bool hasPngEnd(QByteArrayView data)
{
    return data.lastIndexOf(QByteArrayView("IEND")) >= PngSignature.size();
}

} // namespace

bool hasPngSignature(QByteArrayView data)
{
    return data.startsWith(PngSignature);
}

bool isUsablePng(QByteArrayView data)
{
    if (!hasPngSignature(data) || !hasPngEnd(data))
        return false;
    QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    return !readCapped(&buffer).isNull();
}

QSize bitmapSize(QByteArrayView data)
{
    QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return reader.size();
}

QImage decodeBitmap(QByteArrayView data, int maxSide)
{
    if (hasPngSignature(data) && !hasPngEnd(data))
        return {};
    QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return readCapped(&buffer, QByteArray(), std::max(maxSide, 1));
}

QByteArray encodePng(const QImage &image)
{
    if (image.isNull() || image.width() > MaxPngSide || image.height() > MaxPngSide)
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    // Light compression: an icon is small, and zlib's default level costs
    // more time than the bytes it saves.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", FastPngQuality))
        return {};
    return png;
}

QImage readPngFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    // Only a regular file: opening a pipe could block for ever.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    // Tested first, so that other files are turned away without a decoder warning.
    if (!file.open(QIODevice::ReadOnly) || !hasPngSignature(file.peek(PngSignature.size())))
        return {};
    return readCapped(&file);
}

} // namespace vestrel
