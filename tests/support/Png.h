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

// Whether image is an adaptive icon drawn as a phone shows it: at least 96 px
// a side, centre its colour at the centre, transparent outside the mask's
// rounded corner.
inline bool isDrawnAdaptiveIcon(const QImage &image, const QColor &centre)
{
    if (image.width() < 96 || image.height() < 96)
        return false;
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    const auto close = [](int a, int b) { return qAbs(a - b) <= 3; };
    return close(middle.red(), centre.red()) && close(middle.green(), centre.green()) &&
           close(middle.blue(), centre.blue()) && middle.alpha() == 255 && image.pixelColor(0, 0).alpha() == 0;
}

} // namespace vestrel::test
