#pragma once

// Header-only: tests that link Qt Gui include it.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace vestrel::test {

// The bytes of a PNG file of one colour.
inline QByteArray pngBytes(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace vestrel::test
