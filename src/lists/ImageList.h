#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace vestrel {

// One image of a list: 24 x 24 premultiplied ARGB pixels that never change.
// Copies share the pixels; a list of 65,536 rows stores nothing per image but
// the pixels themselves.
class ListImage
{
public:
    static constexpr int Size = 24;

    ListImage() = default;
    // Fitted to 24 x 24 (ImageList::fitImage); a null image gives a null ListImage.
    explicit ListImage(const QImage &image);

    bool isNull() const { return !m_pixels; }
    // A read-only QImage over the shared pixels (no copy); null when isNull().
    QImage toImage() const;
    bool sharesPixelsWith(const ListImage &other) const { return m_pixels == other.m_pixels; }

private:
    using Pixels = std::array<quint32, Size * Size>;
    std::shared_ptr<const Pixels> m_pixels;
};

// Decodes image files into list images and remembers them by path, so a file
// that many rows show (the default icon) is read and stored once, and a
// rebuild after a sort decodes nothing that it decoded before. Safe to use
// from any thread.
class ListImageCache
{
public:
    // One list image per path, in order; the default icon for a file that is
    // missing or no readable PNG image. Each distinct path is looked at once;
    // afterwards the cache keeps only the files of this call, so it never
    // holds more than the list that the result fills.
    QList<ListImage> loadList(const QStringList &paths);
    // The same as QImages that share the cached pixels.
    QList<QImage> loadAll(const QStringList &paths);
    QImage load(const QString &path);

    // DefaultIcon() as a list image, or the built-in picture when that file is
    // missing or unreadable.
    QImage defaultImage();

    // How many files were decoded since the cache was made (tests).
    int decodeCount() const;

private:
    struct Entry
    {
        ListImage image;
        qint64 size = -1;
        QDateTime modified;
    };

    ListImage lookUp(const QString &path, QHash<QString, Entry> &seen);

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
    int m_decodes = 0;
};

// The PNG image list of a list view (PngList1, PngList2): image k belongs to the
// row at position k. Every image is 24 x 24. Lives on the UI thread.
class ImageList : public QObject
{
    Q_OBJECT
public:
    static constexpr int ImageSize = ListImage::Size;

    explicit ImageList(QObject *parent = nullptr);
    ~ImageList() override;

    void clear();
    // Appended images of another size are fitted to 24 x 24 (fitImage).
    void append(const QImage &image);
    // clear() and append(images) as one change.
    void setImages(const QList<QImage> &images);
    // The same without copying pixels: the images stay shared with the cache.
    void setImages(const QList<ListImage> &images);
    // Image k in place of the one there (fitted to 24 x 24); nothing past the end.
    void setImage(int k, const QImage &image);

    // Drops the images at the given positions (any order; those past the end
    // are ignored), so the list stays in step with rows removed from its view.
    void removeAt(QList<int> positions);

    int count() const { return static_cast<int>(m_images.size()); }
    // A null image when k is out of range.
    QImage image(int k) const;

    // The file cache that loads images for this list; a worker keeps its own
    // reference and decodes off the UI thread.
    std::shared_ptr<ListImageCache> cache() const { return m_cache; }

    // Rebuilds the list from image files, on the calling (UI) thread: image k
    // from paths[k] (the default icon for a file that cannot be read).
    void loadFromFiles(const QStringList &paths);

    // Scales an image of another size smoothly, keeping its aspect, and centres
    // it on a transparent 24 x 24 canvas.
    static QImage fitImage(const QImage &image);
    // Reads a PNG file as a list image; a null image when it is missing, no PNG
    // or absurdly large.
    static QImage readPng(const QString &path);
    // The picture shown when even the default icon file cannot be read.
    static QImage builtInDefaultIcon();

signals:
    // Emitted after every change, so views repaint their icons.
    void changed();

private:
    QList<ListImage> m_images;
    std::shared_ptr<ListImageCache> m_cache;
};

} // namespace vestrel
