#pragma once

// Header-only: tests that link Qt Gui include it.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace vestrel::test {

// The bytes of image saved in format ("PNG", "JPG").
inline QByteArray imageBytes(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The bytes of a PNG file of one colour.
inline QByteArray pngBytes(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return imageBytes(image, "PNG");
}

// A square one-bit PNG: a large side stays a small file.
inline QByteArray monoPngBytes(int side)
{
    QImage image(side, side, QImage::Format_Mono);
    image.fill(0);
    return imageBytes(image, "PNG");
}

} // namespace vestrel::test
