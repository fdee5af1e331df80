/*
 * Turns pictures into shared 24 x 24 pixel blocks, keeps an ordered list of them and remembers
 * decoded PNG files by path. A picture passes through fitImage, is copied into a ListImage block
 * and comes back as a QImage view of that block. Files go from loadFromFiles through loadList and
 * lookUp to readPng, falling back to the default icon file and then to a drawn picture. The list
 * has no lock of its own; the cache guards its map and decode counter with a mutex that is not
 * held while a file is decoded.
 */
#include "lists/ImageList.h"

#include "apk/PngImage.h"
#include "common/ProgDir.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>
#include <functional>

namespace vestrel {

// ---------------------------------------------------------------- ListImage

ListImage::ListImage(const QImage &image)
{
    if (image.isNull())
        return;
    // Callers may pass an image that is already fitted: fitImage then returns it as it is. The
    // call guarantees the size and 32-bit format that the copy below counts on.
    const QImage fitted = ImageList::fitImage(image);
    auto pixels = std::make_shared<Pixels>();
    // Goes by scan line because a QImage may pad its lines, while the block is packed at 24 * 4 =
    // 96 bytes a row.
    for (int y = 0; y < Size; ++y)
        std::memcpy(pixels->data() + y * Size, fitted.constScanLine(y), Size * sizeof(quint32));
    m_pixels = std::move(pixels);
}

QImage ListImage::toImage() const
{
    if (!m_pixels)
        return {};
    // The QImage keeps the pixels alive for as long as it (or a copy) lives.
    auto *keep = new std::shared_ptr<const Pixels>(m_pixels);
    // Given a const data pointer, QImage copies the pixels before any write, so a caller that
    // paints on the result cannot alter the block other rows share.
    return QImage(
        reinterpret_cast<const uchar *>(m_pixels->data()), Size, Size, Size * int(sizeof(quint32)),
        QImage::Format_ARGB32_Premultiplied,
        [](void *info) { delete static_cast<std::shared_ptr<const Pixels> *>(info); }, keep);
}

// ---------------------------------------------------------------- ImageList

ImageList::ImageList(QObject *parent) : QObject(parent), m_cache(std::make_shared<ListImageCache>()) {}

ImageList::~ImageList() = default;

void ImageList::clear()
{
    if (m_images.isEmpty())
        return;
    m_images.clear();
    // clear() keeps the capacity for reuse; squeeze() gives the memory back.
    m_images.squeeze();
    emit changed();
}

void ImageList::append(const QImage &image)
{
    m_images.append(ListImage(fitImage(image)));
    emit changed();
}

void ImageList::setImages(const QList<QImage> &images)
{
    QList<ListImage> packed;
    packed.reserve(images.size());
    // A null image becomes the built-in picture in fitImage and is not skipped, so later images
    // keep their positions.
    for (const QImage &image : images)
        packed.append(ListImage(fitImage(image)));
    m_images = std::move(packed);
    emit changed();
}

void ImageList::setImages(const QList<ListImage> &images)
{
    // Copies handles, not pixels. The loop below detaches this list from the caller's, whose null
    // entries stay as they are.
    m_images = images;
    // A null entry would leave its row without a picture.
    for (ListImage &image : m_images) {
        if (image.isNull())
            image = ListImage(builtInDefaultIcon());
    }
    emit changed();
}

void ImageList::setImage(int k, const QImage &image)
{
    // A null image leaves the old one in place, unlike append, which puts the built-in picture for
    // it.
    if (k < 0 || k >= count() || image.isNull())
        return;
    m_images[k] = ListImage(fitImage(image));
    emit changed();
}

void ImageList::removeAt(QList<int> positions)
{
    // Highest first, so a removal never shifts a position still to come, and duplicates end up
    // side by side. Of ten images, {2, 5, 5} becomes 5, 5, 2: image 5 goes, the second 5 is
    // skipped through last (it now names the former image 6), then 2 goes.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    bool removed = false;
    int last = -1;
    for (const int k : std::as_const(positions)) {
        if (k < 0 || k >= m_images.size() || k == last)
            continue;
        m_images.removeAt(k);
        last = k;
        removed = true;
    }
    if (removed)
        emit changed();
}

QImage ImageList::image(int k) const
{
    if (k < 0 || k >= m_images.size())
        return {};
    return m_images.at(k).toImage();
}

void ImageList::loadFromFiles(const QStringList &paths)
{
    setImages(m_cache->loadList(paths));
}

QImage ImageList::fitImage(const QImage &image)
{
    if (image.isNull())
        return builtInDefaultIcon();
    const QSize full(ImageSize, ImageSize);
    if (image.size() == full) {
        if (image.format() == QImage::Format_ARGB32_Premultiplied)
            return image;
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // A very thin picture still keeps one pixel of itself.
    const QSize target = image.size().scaled(full, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Premultiplied before scaling, so the colour of fully transparent pixels does not bleed into
    // the smoothed edges.
    const QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (target == full)
        return scaled;
    // Copied line by line: a QPainter would leave its paint engine attached to
    // every one of up to 65,536 images.
    QImage canvas(full, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; the margins need this fill.
    canvas.fill(Qt::transparent);
    // A 96 x 48 picture becomes 24 x 12, with left 0 and top 6. One of 480 x 10 scales to 24 x 0,
    // is raised to 24 x 1 and gets top 11.
    const int left = (ImageSize - target.width()) / 2;
    const int top = (ImageSize - target.height()) / 2;
    for (int y = 0; y < target.height(); ++y) {
        std::memcpy(canvas.scanLine(top + y) + left * 4, scaled.constScanLine(y), size_t(target.width()) * 4);
    }
    return canvas;
}

QImage ImageList::readPng(const QString &path)
{
    const QImage image = readPngFile(path);
    // Checked before fitImage, which would turn the null image into the built-in picture and hide
    // the failure from lookUp.
    if (image.isNull())
        return {};
    return fitImage(image);
}

QImage ImageList::builtInDefaultIcon()
{
    // A plain package symbol; drawn once, shared by every row that needs it.
    static const QImage picture = [] {
        QImage image(ImageSize, ImageSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(2.5, 2.5, 19, 19), 4, 4);
        painter.fillPath(box, QColor(0x60, 0x7d, 0x8b));
        painter.setPen(QPen(QColor(0xec, 0xef, 0xf1), 1.5));
        painter.drawPath(box);
        painter.fillRect(QRectF(7, 7, 10, 10), QColor(0xa4, 0xc6, 0x39));
        painter.end();
        return image.copy(); // without the paint engine
    }();
    return picture;
}

// ------------------------------------------------------------ ListImageCache

QList<ListImage> ListImageCache::loadList(const QStringList &paths)
{
    // Answers repeated paths within this call, then replaces the whole cache. When two calls
    // overlap, the one that finishes last decides what is remembered; the lists already returned
    // hold their own references to the pixels.
    QHash<QString, Entry> seen;
    QList<ListImage> images;
    images.reserve(paths.size());
    for (const QString &path : paths)
        images.append(lookUp(path, seen));
    QMutexLocker lock(&m_mutex);
    m_entries = std::move(seen);
    return images;
}

QList<QImage> ListImageCache::loadAll(const QStringList &paths)
{
    const QList<ListImage> list = loadList(paths);
    QList<QImage> images;
    images.reserve(list.size());
    for (const ListImage &image : list)
        images.append(image.toImage());
    return images;
}

QImage ListImageCache::load(const QString &path)
{
    QHash<QString, Entry> seen;
    const ListImage image = lookUp(path, seen);
    QMutexLocker lock(&m_mutex);
    // Merged in, not swapped as in loadList, so loading one file does not forget those of the
    // current list. seen may also hold the default icon.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        m_entries.insert(it.key(), it.value());
    return image.toImage();
}

QImage ListImageCache::defaultImage()
{
    return load(DefaultIcon());
}

int ListImageCache::decodeCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_decodes;
}

ListImage ListImageCache::lookUp(const QString &path, QHash<QString, Entry> &seen)
{
    if (const auto it = seen.constFind(path); it != seen.cend())
        return it->image;

    Entry entry;
    const QFileInfo info(path);
    const bool isFile = !path.isEmpty() && info.isFile();
    if (isFile) {
        entry.size = info.size();
        entry.modified = info.lastModified();
        QMutexLocker lock(&m_mutex);
        // A file rewritten since it was read is read again.
        const auto known = m_entries.constFind(path);
        if (known != m_entries.cend() && known->size == entry.size && known->modified == entry.modified)
            entry.image = known->image;
    }
    if (entry.image.isNull() && isFile) {
        // Decoded without the lock, so other threads can go on using the cache. Two of them may
        // decode the same file at once; both results are usable.
        entry.image = ListImage(ImageList::readPng(path));
        QMutexLocker lock(&m_mutex);
        // Counts attempts: a file that exists but cannot be decoded counts too.
        ++m_decodes;
    }
    if (entry.image.isNull()) {
        const QString fallback = DefaultIcon();
        // Ends the recursion: the default icon has only the drawn picture to fall back on, held in
        // one static block that its users share.
        if (path == fallback) {
            static const ListImage builtIn(ImageList::builtInDefaultIcon());
            entry.image = builtIn;
        } else {
            entry.image = lookUp(fallback, seen);
        }
    }
    // An undecodable file is stored with the fallback image under its own size and time, so it is
    // not tried again until it changes. A missing file keeps size -1 and is looked for on the next
    // call. entry is a local value because the recursive call may insert into seen and move its
    // contents.
    seen.insert(path, entry);
    return entry.image;
}

} // namespace vestrel
