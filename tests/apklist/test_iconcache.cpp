#include "apk/ApkFile.h"
#include "apk/IconCache.h"
#include "apk/PngImage.h"
#include "apklist/ApkListModel.h"
#include "apklist/TGetIcons.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "support/ApkFixtures.h"
#include "support/Png.h"
#include "support/StatusIconView.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <functional>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::ApkFixtures;
using vestrel::test::filesBelow;
using vestrel::test::StatusIconView;

Q_DECLARE_METATYPE(vestrel::IconExtract)
Q_DECLARE_METATYPE(vestrel::ExistingFile)
Q_DECLARE_METATYPE(vestrel::FileStamp)

namespace {

using test::pngBytes;

constexpr int RunTimeoutMs = 120'000;

const QColor DefaultColour(255, 0, 255);

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A ZIP archive of the given entries, written with libzip.
bool makeZip(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &entries,
             zip_int32_t method = ZIP_CM_DEFAULT)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    QList<QByteArray> keep; // libzip reads the buffers when it closes the archive
    for (const auto &[name, data] : entries) {
        keep.append(data);
        zip_source_t *source = zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), method, 0) != 0) {
            if (index < 0)
                zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// A square PNG of one colour, cheap at any size: one bit per pixel compresses small.
// Is colour c close to the expected one (smooth scaling mixes edge pixels)?
bool near(QColor c, QColor expected)
{
    return qAbs(c.red() - expected.red()) <= 8 && qAbs(c.green() - expected.green()) <= 8 &&
           qAbs(c.blue() - expected.blue()) <= 8 && c.alpha() == 255;
}

// The row a search makes of the file as it is now.
ApkRow rowFor(const QString &apkPath, const QString &iconPath)
{
    ApkRow row;
    row.filePath = apkPath;
    row.iconPath = iconPath;
    row.stamp = fileStamp(QFileInfo(apkPath));
    row.realIconPath = iconCacheFile(apkPath, row.stamp);
    return row;
}

// The cache file of the file at apkPath as it is now.
QString cacheOf(const QString &apkPath)
{
    return iconCacheFile(apkPath, fileStamp(QFileInfo(apkPath)));
}

// Lets a test act at the moment the worker reads the row count on the UI thread.
class WatchedModel : public ApkListModel
{
public:
    std::function<void()> onRowCount;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (onRowCount)
            onRowCount();
        return ApkListModel::rowCount(parent);
    }
};

} // namespace

class TestIconCache : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root; // holds the program directory "prog"
    QString m_prog;

    // A fresh program directory with img/ and a default icon.
    void makeProgDir(bool withCache = true, bool withDefault = true)
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_prog = m_root->filePath(u"prog"_s);
        QVERIFY(QDir().mkpath(m_prog));
        if (withCache)
            QVERIFY(QDir(m_prog).mkdir(u"img"_s));
        if (withDefault)
            QVERIFY(writeFile(m_prog + u"/0.png"_s, pngBytes(32, 32, DefaultColour)));
        setProgDirForTesting(m_prog);
    }

    const ApkFixtures &fixtures()
    {
        const ApkFixtures &f = ApkFixtures::shared();
        if (!f.isValid())
            qFatal("fixture APKs: %s", qPrintable(f.errorString()));
        return f;
    }

    struct Run
    {
        QObject ui; // the UI thread's context object
        ApkListModel model;
        ImageList images;
        QStringList statuses;
        StatusIconView view{model, images, [this](const QString &text) { statuses.append(text); }};
        WorkerLane lane;
    };

    static void start(Run &run) { run.lane.start(new TGetIcons(&run.ui, &run.view)); }

    static const QStringList &fullSequence()
    {
        static const QStringList sequence{u"Обновление иконок..."_s, u"Синхронизация иконок."_s, u"Иконки загружены"_s,
                                          u" "_s};
        return sequence;
    }

private slots:
    // The end-of-run pause is tested once, in test_workers.
    void initTestCase() { setEndOfRunPauseMs(1); }

    void cleanup()
    {
        setProgDirForTesting(QString());
        resetShutdownForTesting();
        resetIconUsesForTesting();
    }

    // --- pure parts ---

    // Two APK files never share a cache file, and a file that changed gets a
    // new one: the name follows the path, the size and the time.
    void cacheFileName_data()
    {
        QTest::addColumn<QString>("otherPath");
        QTest::addColumn<FileStamp>("otherStamp");
        QTest::addColumn<bool>("same");
        const FileStamp stamp{1'572'864, 1'700'000'000'000};
        QTest::newRow("the same file") << u"/home/u/a/Notes.apk"_s << stamp << true;
        QTest::newRow("same name, other folder") << u"/home/u/b/Notes.apk"_s << stamp << false;
        QTest::newRow("other size") << u"/home/u/a/Notes.apk"_s << FileStamp{1'572'865, stamp.modified} << false;
        QTest::newRow("other time") << u"/home/u/a/Notes.apk"_s << FileStamp{stamp.size, stamp.modified + 1} << false;
        QTest::newRow("odd name") << u"/home/u/a/../\\Notes.apk"_s << stamp << false;
        QTest::newRow("no path") << QString() << stamp << false;
    }

    void cacheFileName()
    {
        QFETCH(QString, otherPath);
        QFETCH(FileStamp, otherStamp);
        QFETCH(bool, same);
        makeProgDir();
        const QString cache = iconCacheFile(u"/home/u/a/Notes.apk"_s, {1'572'864, 1'700'000'000'000});
        const QString other = iconCacheFile(otherPath, otherStamp);
        QCOMPARE(other == cache, same);
        // A cache file always lies directly in img/, whatever the path holds.
        for (const QString &name : {cache, other}) {
            if (name.isEmpty())
                continue;
            QCOMPARE(QFileInfo(name).path(), m_prog + u"/img"_s);
            QVERIFY2(QRegularExpression(u"^[0-9a-f]{16}\\.png$"_s).match(QFileInfo(name).fileName()).hasMatch(),
                     qPrintable(name));
        }
        QCOMPARE(other.isEmpty(), otherPath.isEmpty());
    }

    // The phone's list names its cache files by the listed file name, so only
    // a name that stays inside img/ gets one.
    void phoneCacheFileName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("safe");
        QTest::newRow("package") << u"com.example-1.apk"_s << true;
        QTest::newRow("parent") << u"../x.apk"_s << false;
        QTest::newRow("dots inside") << u"a..b.apk"_s << false;
        QTest::newRow("slash") << u"a/b.apk"_s << false;
        QTest::newRow("backslash") << u"a\\b.apk"_s << false;
        QTest::newRow("bell") << u"a\u0007b.apk"_s << false;
        QTest::newRow("tab") << u"a\tb.apk"_s << false;
        QTest::newRow("delete") << u"a\u007fb.apk"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void phoneCacheFileName()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, safe);
        makeProgDir();
        QCOMPARE(isSafeCacheName(fileName), safe);
        const QString path = phoneIconCacheFile(fileName);
        QCOMPARE(path.isEmpty(), !safe);
        if (safe)
            QCOMPARE(path, m_prog + u"/img/"_s + fileName + u".png"_s);
    }

    void chooseIconEntry_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("iconPath");
        QTest::addColumn<QString>("chosen");
        const QStringList adaptive{u"AndroidManifest.xml"_s,
                                   u"res/mipmap-anydpi-v26/ic_launcher.xml"_s,
                                   u"res/mipmap-mdpi-v4/ic_launcher.png"_s,
                                   u"res/mipmap-xxhdpi-v4/ic_launcher.png"_s,
                                   u"res/drawable-xhdpi-v4/ic_launcher.png"_s,
                                   u"res/mipmap-hdpi-v4/ic_launcher.png"_s,
                                   u"res/mipmap-xxhdpi-v4/ic_launcher_round.png"_s,
                                   u"res/raw-xxxhdpi/ic_launcher.png"_s,
                                   u"assets/ic_launcher.png"_s};
        QTest::newRow("named PNG present")
            << adaptive << u"res/mipmap-mdpi-v4/ic_launcher.png"_s << u"res/mipmap-mdpi-v4/ic_launcher.png"_s;
        QTest::newRow("XML: densest PNG")
            << adaptive << u"res/mipmap-anydpi-v26/ic_launcher.xml"_s << u"res/mipmap-xxhdpi-v4/ic_launcher.png"_s;
        QTest::newRow("missing PNG: densest")
            << adaptive << u"res/drawable-mdpi/ic_launcher.png"_s << u"res/mipmap-xxhdpi-v4/ic_launcher.png"_s;
        QTest::newRow("drawable and no density")
            << QStringList{u"res/drawable/icon.png"_s, u"res/drawable-ldpi/icon.png"_s, u"res/drawable-v21/icon.png"_s}
            << u"res/drawable-anydpi-v26/icon.xml"_s << u"res/drawable-ldpi/icon.png"_s;
        QTest::newRow("equal density: first") << QStringList{u"res/drawable-hdpi/i.png"_s, u"res/mipmap-hdpi/i.png"_s}
                                              << u"res/x/i.xml"_s << u"res/drawable-hdpi/i.png"_s;
        QTest::newRow("no such resource") << adaptive << u"res/drawable/other.xml"_s << QString();
        QTest::newRow("empty icon path") << adaptive << QString() << QString();
        QTest::newRow("nested folders ignored")
            << QStringList{u"res/a/mipmap-xhdpi/i.png"_s} << u"res/drawable/i.xml"_s << QString();
    }

    void chooseIconEntry()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, iconPath);
        QFETCH(QString, chosen);
        QCOMPARE(vestrel::chooseIconEntry(entries, iconPath), chosen);
    }

    // --- ImageList ---

    void fitImage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("covered"); // the part of the 24 x 24 canvas the picture fills
        QTest::newRow("24x24 as is") << QSize(24, 24) << QRect(0, 0, 24, 24);
        QTest::newRow("larger") << QSize(96, 96) << QRect(0, 0, 24, 24);
        QTest::newRow("smaller") << QSize(12, 12) << QRect(0, 0, 24, 24);
        QTest::newRow("wide") << QSize(96, 48) << QRect(0, 6, 24, 12);
        QTest::newRow("tall") << QSize(10, 40) << QRect(9, 0, 6, 24);
    }

    void fitImage()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, covered);
        QImage source(size, QImage::Format_ARGB32);
        source.fill(QColor(10, 200, 30));
        const QImage fitted = ImageList::fitImage(source);
        QCOMPARE(fitted.size(), QSize(24, 24));
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                const QColor c = fitted.pixelColor(x, y);
                // Inner pixels carry the picture; everything outside is transparent.
                if (covered.adjusted(1, 1, -1, -1).contains(x, y))
                    QVERIFY2(near(c, QColor(10, 200, 30)), qPrintable(u"%1,%2"_s.arg(x).arg(y)));
                else if (!covered.contains(x, y))
                    QCOMPARE(c.alpha(), 0);
            }
        }
    }

    void imageFiles()
    {
        makeProgDir();
        const QString good = m_prog + u"/img/good.png"_s;
        const QString text = m_prog + u"/img/text.png"_s;
        const QString bmp = m_prog + u"/img/bmp.png"_s;
        QVERIFY(writeFile(good, pngBytes(48, 48, Qt::blue)));
        QVERIFY(writeFile(text, "<html>not found</html>"));
        QImage other(24, 24, QImage::Format_RGB32);
        other.fill(Qt::green);
        QVERIFY(other.save(bmp, "BMP")); // a picture, but no PNG

        ListImageCache cache;
        QStringList paths{good, text, bmp, m_prog + u"/img/missing.png"_s, QString(), good};
        for (int i = 0; i < 1000; ++i)
            paths.append(DefaultIcon());
        const QList<QImage> images = cache.loadAll(paths);
        QCOMPARE(images.size(), paths.size());
        QVERIFY(near(images[0].pixelColor(12, 12), Qt::blue));
        for (int i = 1; i <= 4; ++i)
            QVERIFY2(near(images[i].pixelColor(12, 12), DefaultColour), qPrintable(QString::number(i)));
        for (const QImage &image : images)
            QCOMPARE(image.size(), QSize(24, 24));
        // Each distinct file is decoded once, and its image shared by all its rows.
        QCOMPARE(cache.decodeCount(), 4); // good, text, bmp, 0.png
        const QList<ListImage> shared = cache.loadList(paths);
        QVERIFY(shared.last().sharesPixelsWith(shared[6]));
        QVERIFY(shared[1].sharesPixelsWith(shared[6]));
        QVERIFY(!shared[0].sharesPixelsWith(shared[6]));
        QCOMPARE(cache.decodeCount(), 4);

        // A rebuild reuses what it decoded; a rewritten file is read again.
        cache.loadAll(paths);
        QCOMPARE(cache.decodeCount(), 4);
        QVERIFY(writeFile(good, pngBytes(40, 40, Qt::red)));
        QFile(good).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        QVERIFY(near(cache.loadAll(paths).first().pixelColor(12, 12), Qt::red));
        QCOMPARE(cache.decodeCount(), 5);

        // Without a readable 0.png the built-in picture stands in.
        QVERIFY(writeFile(DefaultIcon(), "broken"));
        ListImageCache fresh;
        const QList<QImage> fallback = fresh.loadAll({text, DefaultIcon()});
        QCOMPARE(fallback[0], ImageList::builtInDefaultIcon());
        QCOMPARE(fallback[1], ImageList::builtInDefaultIcon());
        QVERIFY(QFile::remove(DefaultIcon()));
        QCOMPARE(ListImageCache().load(text), ImageList::builtInDefaultIcon());
    }

    void imagesOutliveTheList()
    {
        ImageList list;
        QImage red(30, 30, QImage::Format_RGB32);
        red.fill(Qt::red);
        list.setImages(QList<ListImage>{ListImage(red), ListImage()});
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.image(1), ImageList::builtInDefaultIcon()); // no row without a picture
        QImage shown = list.image(0);
        QImage edited = list.image(0);
        list.clear();
        // A view handed out keeps its pixels; writing to one copies it first.
        QVERIFY(near(shown.pixelColor(12, 12), Qt::red));
        edited.setPixelColor(12, 12, Qt::blue);
        QVERIFY(near(shown.pixelColor(12, 12), Qt::red));
        QCOMPARE(list.image(0), QImage());
    }

    // --- extraction ---

    // The one check every PNG passes on its way in: icons out of APKs, icons
    // downloaded from the catalogue, and the files the lists show.
    void usablePng_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("usable");   // isUsablePng
        QTest::addColumn<bool>("readable"); // readPngFile of the same bytes
        const QByteArray png = pngBytes(24, 24, Qt::red);
        QImage picture(24, 24, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QByteArray jpeg = test::imageBytes(picture, "JPG");
        QTest::newRow("png") << png << true << true;
        QTest::newRow("largest side") << test::monoPngBytes(MaxPngSide) << true << true;
        QTest::newRow("one pixel too large") << test::monoPngBytes(MaxPngSide + 1) << false << false;
        QTest::newRow("5000 x 5000") << test::monoPngBytes(5000) << false << false;
        QTest::newRow("truncated") << png.left(png.size() / 2) << false << false;
        QTest::newRow("signature only") << png.left(8) << false << false;
        QTest::newRow("jpeg") << jpeg << false << false;
        QTest::newRow("html error page") << "<html><body>404</body></html>"_ba << false << false;
        QTest::newRow("nothing") << QByteArray() << false << false;
    }

    void usablePng()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, usable);
        QFETCH(bool, readable);
        QCOMPARE(isUsablePng(bytes), usable);
        makeProgDir();
        const QString file = m_prog + u"/img/icon.png"_s;
        QVERIFY(writeFile(file, bytes));
        QCOMPARE(!readPngFile(file).isNull(), readable);
        QCOMPARE(!ImageList::readPng(file).isNull(), readable);
    }

    void extract_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("drawn"); // an adaptive icon drawn from its XML (else the entry aapt names)
        QTest::addColumn<IconExtract>("result");
        QTest::newRow("drawable PNG") << u"notes"_s << false << IconExtract::Written;
        QTest::newRow("hdpi drawable") << u"lexicon"_s << false << IconExtract::Written;
        QTest::newRow("mipmap PNG") << u"mipmap"_s << false << IconExtract::Written;
        QTest::newRow("adaptive mipmap XML") << u"adaptive"_s << true << IconExtract::Written;
        QTest::newRow("adaptive drawable XML") << u"drawablexml"_s << true << IconExtract::Written;
        QTest::newRow("big APK") << u"big"_s << false << IconExtract::Written;
        QTest::newRow("no icon") << u"bare"_s << false << IconExtract::NoIcon;
        QTest::newRow("no ZIP") << u"notzip"_s << false << IconExtract::NotArchive;
        QTest::newRow("truncated") << u"truncated"_s << false << IconExtract::NotArchive;
    }

    void extract()
    {
        QFETCH(QString, key);
        QFETCH(bool, drawn);
        QFETCH(IconExtract, result);
        makeProgDir();
        const ApkFixtures::Apk apk = fixtures().apk(key);
        QVERIFY(!apk.path.isEmpty());
        // The broken files have no icon path of their own: ask for the one Notes.apk has.
        const QString iconPath = apk.valid ? apk.icon : fixtures().apk(u"notes"_s).icon;
        const FileStamp stamp = fileStamp(QFileInfo(apk.path));
        const QString cache = iconCacheFile(apk.path, stamp);
        // What the rule of earlier versions named the cache file is not looked at.
        QVERIFY(writeFile(m_prog + u"/img/"_s + apk.fileName + u"icon.png"_s, "left by an earlier version"));
        QStringList before = filesBelow(m_prog);

        QCOMPARE(extractIcon(apk.path, stamp, iconPath), result);
        if (result == IconExtract::Written) {
            if (drawn)
                QVERIFY(test::isDrawnAdaptiveIcon(readPngFile(cache), QColor::fromString(apk.drawnColor)));
            else
                QCOMPARE(sha256(readFile(cache)), apk.iconSha256);
            before.append(u"img/"_s + QFileInfo(cache).fileName());
            before.sort();
            QCOMPARE(filesBelow(m_prog), before);
            // Once there, the cache file is kept as it is.
            QVERIFY(writeFile(cache, "kept"));
            QCOMPARE(extractIcon(apk.path, stamp, iconPath), IconExtract::AlreadyCached);
            QCOMPARE(readFile(cache), QByteArray("kept"));
        } else {
            QCOMPARE(filesBelow(m_prog), before);
        }
    }

    // Both lists cache the icon a phone of today shows at xxxhdpi: of a bitmap icon, the
    // densest bitmap of its resource, whichever the badging names (aapt's first
    // application line names the lowest density). A cache file named by the rule before
    // this choice holds another bitmap: it is not taken, the icon is read again.
    void densestBitmap_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("mipmap mdpi to xhdpi") << u"mipmap"_s;
        QTest::newRow("one drawable") << u"notes"_s;
        QTest::newRow("hdpi only") << u"lexicon"_s;
    }

    void densestBitmap()
    {
        QFETCH(QString, key);
        makeProgDir();
        const ApkFixtures::Apk apk = fixtures().apk(key);
        const FileStamp stamp = fileStamp(QFileInfo(apk.path));
        const ApkRead read = readApkFile(apk.path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        // The earlier rule: 16 hex digits of SHA-1 over the path, size and time.
        QCryptographicHash earlier(QCryptographicHash::Sha1);
        earlier.addData(apk.path.toUtf8());
        for (const qint64 number : {qint64(stamp.size), stamp.modified}) {
            earlier.addData(QByteArrayView("\0", 1));
            earlier.addData(QByteArray::number(number));
        }
        const QString earlierFile =
            m_prog + u"/img/"_s + QString::fromLatin1(earlier.result().first(8).toHex()) + u".png"_s;
        QVERIFY(writeFile(earlierFile, "the lowest density, cached by an earlier version"));

        const QString cache = iconCacheFile(apk.path, stamp);
        QVERIFY(cache != earlierFile);
        QCOMPARE(extractIcon(apk.path, stamp, read.badging.iconPath), IconExtract::Written);
        QCOMPARE(sha256(readFile(cache)), apk.pngIconSha256);
        QCOMPARE(readPngFile(cache).width(), apk.pngIconSize);
    }

    // The one writer of both lists: the PC list's file, once there, stays; the
    // phone list's takes a newer read. Either leaves no temporary file behind.
    void storeIconFile_data()
    {
        QTest::addColumn<ExistingFile>("existing");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<IconExtract>("result");
        QTest::addColumn<QByteArray>("left");
        const QByteArray png = pngBytes(24, 24, Qt::green);
        QTest::newRow("keep, new") << ExistingFile::Keep << false << IconExtract::Written << png;
        QTest::newRow("keep, there") << ExistingFile::Keep << true << IconExtract::AlreadyCached << "old"_ba;
        QTest::newRow("replace, new") << ExistingFile::Replace << false << IconExtract::Written << png;
        QTest::newRow("replace, there") << ExistingFile::Replace << true << IconExtract::Written << png;
    }

    void storeIconFile()
    {
        QFETCH(ExistingFile, existing);
        QFETCH(bool, fileThere);
        QFETCH(IconExtract, result);
        QFETCH(QByteArray, left);
        makeProgDir();
        const QString file = m_prog + u"/img/com.example-1.apk.png"_s;
        if (fileThere)
            QVERIFY(writeFile(file, "old"));
        QCOMPARE(vestrel::storeIconFile(file, pngBytes(24, 24, Qt::green), existing), result);
        QCOMPARE(readFile(file), left);
        QCOMPARE(filesBelow(m_prog), (QStringList{u"0.png"_s, u"img/com.example-1.apk.png"_s}));
    }

    void extractOddArchives_data()
    {
        QTest::addColumn<QByteArray>("iconEntry");
        QTest::addColumn<QByteArray>("iconBytes");
        QTest::addColumn<QString>("iconPath");
        QTest::addColumn<IconExtract>("result");
        const QByteArray png = pngBytes(48, 48, Qt::blue);
        QTest::newRow("text named .png") << "res/drawable/icon.png"_ba
                                         << "GIF89a, not a PNG"_ba << u"res/drawable/icon.png"_s << IconExtract::NotPng;
        QTest::newRow("half a PNG") << "res/drawable/icon.png"_ba << png.left(png.size() / 2)
                                    << u"res/drawable/icon.png"_s << IconExtract::NotPng;
        QTest::newRow("5000 x 5000") << "res/drawable/icon.png"_ba << test::monoPngBytes(5000)
                                     << u"res/drawable/icon.png"_s << IconExtract::NotPng;
        QTest::newRow("over 8 MiB") << "res/drawable/icon.png"_ba << png + QByteArray(MaxIconEntryBytes, '\0')
                                    << u"res/drawable/icon.png"_s << IconExtract::TooLarge;
        QTest::newRow("entry climbing out")
            << "../../../slipped.png"_ba << png << u"../../../slipped.png"_s << IconExtract::Written;
        // No such entry: the same resource name is looked up in the res/ folders.
        QTest::newRow("icon path climbing out")
            << "res/drawable/icon.png"_ba << png << u"res/drawable/../../../../icon.png"_s << IconExtract::Written;
    }

    void extractOddArchives()
    {
        QFETCH(QByteArray, iconEntry);
        QFETCH(QByteArray, iconBytes);
        QFETCH(QString, iconPath);
        QFETCH(IconExtract, result);
        makeProgDir();
        const QString apk = m_root->filePath(u"apks/Odd.apk"_s);
        QVERIFY(QDir().mkpath(QFileInfo(apk).path()));
        QVERIFY(makeZip(apk, {{"AndroidManifest.xml", "manifest"},
                              {iconEntry, iconBytes},
                              {"res/../../outside.png", pngBytes(24, 24, Qt::red)}}));
        const QStringList before = filesBelow(m_root->path());

        QCOMPARE(extractIcon(apk, fileStamp(QFileInfo(apk)), iconPath), result);
        // Nothing but the cache file is ever written, and no temporary file stays behind.
        QStringList expected = before;
        if (result == IconExtract::Written) {
            expected.append(u"prog/img/"_s + QFileInfo(cacheOf(apk)).fileName());
            expected.sort();
            QCOMPARE(readFile(cacheOf(apk)), iconBytes);
        }
        QCOMPARE(filesBelow(m_root->path()), expected);
        QVERIFY(!QFileInfo::exists(m_root->filePath(u"slipped.png"_s)));
        QVERIFY(!QFileInfo::exists(QFileInfo(m_root->path()).path() + u"/slipped.png"_s));
    }

    void extractDamagedEntry()
    {
        makeProgDir();
        // A stored (uncompressed) icon with one byte changed inside the archive:
        // the archive opens, the entry reads, only its checksum tells.
        const QString apk = m_root->filePath(u"Damaged.apk"_s);
        const QByteArray png = pngBytes(64, 64, Qt::green);
        QVERIFY(makeZip(apk, {{"res/drawable/icon.png", png}}, ZIP_CM_STORE));
        QByteArray bytes = readFile(apk);
        const qsizetype at = bytes.indexOf(png);
        QVERIFY(at > 0);
        bytes[at + png.size() - 20] = char(bytes[at + png.size() - 20] ^ 0x55);
        QVERIFY(writeFile(apk, bytes));

        QCOMPARE(extractIcon(apk, fileStamp(QFileInfo(apk)), u"res/drawable/icon.png"_s), IconExtract::ReadFailed);
        QCOMPARE(filesBelow(m_prog), QStringList{u"0.png"_s});
    }

    // A portable copy that came without img/ makes it; where something else
    // holds the name, nothing is cached (ProgDir logs why).
    void extractWithoutCacheFolder_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<IconExtract>("result");
        QTest::newRow("no img folder") << false << IconExtract::Written;
        QTest::newRow("a file named img") << true << IconExtract::NoCacheFolder;
    }

    void extractWithoutCacheFolder()
    {
        QFETCH(bool, blocked);
        QFETCH(IconExtract, result);
        makeProgDir(false);
        if (blocked) {
            QVERIFY(writeFile(m_prog + u"/img"_s, "not a folder"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^cannot make the icon cache folder"_s));
        }
        const QString notes = fixtures().path(u"notes"_s);
        QCOMPARE(extractIcon(notes, fileStamp(QFileInfo(notes)), fixtures().apk(u"notes"_s).icon), result);
        QCOMPARE(QFileInfo(m_prog + u"/img"_s).isDir(), !blocked);
        QCOMPARE(QFileInfo::exists(cacheOf(notes)), !blocked);
    }

    // --- keeping the cache bounded ---

    // One entry in img/, last modified ageHours ago: whether the pruner removes it.
    void pruneByAge_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<bool>("removed");
        const int unused = (MaxIconCacheAgeDays + 1) * 24;
        const QString pc = u"0123456789abcdef.png"_s;
        const QString file = u"file"_s;
        QTest::newRow("PC list, used lately") << pc << file << (MaxIconCacheAgeDays - 1) * 24 << false;
        QTest::newRow("PC list, unused") << pc << file << unused << true;
        QTest::newRow("phone list, unused") << u"com.example-1.apk.png"_s << file << unused << true;
        QTest::newRow("used in this run") << pc << u"used"_s << unused << false;
        QTest::newRow("at shutdown") << pc << u"shutdown"_s << unused << false;
        QTest::newRow("default icon") << u"0.png"_s << file << unused << false;
        QTest::newRow("phone list's cache file") << u"phone-apps.json"_s << file << unused << false;
        QTest::newRow("other file") << u"notes.txt"_s << file << unused << false;
        QTest::newRow("other picture") << u"photo.PNG"_s << file << unused << false;
        QTest::newRow("link") << pc << u"link"_s << unused << false;
        QTest::newRow("sub-folder") << u"old.png"_s << u"folder"_s << unused << false;
        QTest::newRow("abandoned new file") << u".vestrel-Ab1_-z.part"_s << file << AbandonedTemporaryHours + 1 << true;
        QTest::newRow("new file being written") << u".vestrel-Ab1_-z.part"_s << file << 1 << false;
        QTest::newRow("abandoned replacement")
            << u"com.example-1.apk.png.Xy12Zz"_s << file << AbandonedTemporaryHours + 1 << true;
        QTest::newRow("abandoned phone list's cache file")
            << u"phone-apps.json.Xy12Zz"_s << file << AbandonedTemporaryHours + 1 << true;
        QTest::newRow("other file's temporary") << u"notes.txt.Xy12Zz"_s << file << unused << false;
    }

    void pruneByAge()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, ageHours);
        QFETCH(bool, removed);
        makeProgDir();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto age = [&](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) &&
                   f.setFileTime(now.addSecs(-qint64(ageHours) * 3600), QFileDevice::FileModificationTime);
        };
        const QString entry = IconCache() + name;
        QString other; // a file the entry leads to, which stays too
        if (kind == u"link") {
            other = m_root->filePath(u"outside.png"_s);
            QVERIFY(writeFile(other, pngBytes(8, 8, Qt::red)));
            QVERIFY(QFile::link(other, entry));
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkpath(entry));
            other = entry + u"/0123456789abcdef.png"_s;
            QVERIFY(writeFile(other, pngBytes(8, 8, Qt::red)));
        } else {
            QVERIFY(writeFile(entry, pngBytes(8, 8, Qt::red)));
            // Marked before it is aged: only the mark keeps it.
            if (kind == u"used")
                QVERIFY(useCachedIcon(entry));
            QVERIFY(age(entry));
        }
        if (!other.isEmpty())
            QVERIFY(age(other));
        if (kind == u"shutdown")
            requestShutdown();

        const IconCachePruning done = pruneIconCache(IconCache(), now);
        QCOMPARE(done.removed, removed ? QStringList{name} : QStringList());
        QCOMPARE(QFileInfo(entry).exists() || QFileInfo(entry).isSymLink(), !removed);
        if (!other.isEmpty())
            QVERIFY(QFileInfo::exists(other));
        QCOMPARE(done.finished, kind != u"shutdown");
    }

    // Past MaxIconCacheBytes the least recently used images go until they take
    // IconCacheLowMarkBytes, so the next start finds nothing to do; an image used
    // in this run stays, and other files do not count.
    void pruneBySize()
    {
        makeProgDir();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto make = [&](const QString &name, qint64 size, int ageDays) {
            QFile f(IconCache() + name);
            return f.open(QIODevice::WriteOnly) && f.resize(size) && // sparse: nothing is written
                   f.setFileTime(now.addDays(-ageDays), QFileDevice::FileModificationTime);
        };
        // Twelve images of a tenth of the cap; image k last used k days ago.
        const qint64 tenth = MaxIconCacheBytes / 10;
        const auto name = [](int k) { return u"%1.png"_s.arg(k, 16, 16, QLatin1Char('0')); };
        for (int k = 1; k <= 12; ++k) {
            const QString path = IconCache() + name(k);
            QVERIFY(writeFile(path, {}));
            if (k == 12)
                QVERIFY(useCachedIcon(path));
            QVERIFY(make(name(k), tenth, k));
        }
        QVERIFY(make(u"phone-apps.json"_s, 5 * tenth, 30));
        QVERIFY(make(u"notes.txt"_s, 5 * tenth, 30));

        const IconCachePruning done = pruneIconCache(IconCache(), now);
        QCOMPARE(done.removed, (QStringList{name(11), name(10), name(9), name(8)}));
        QCOMPARE(done.bytesRemoved, 4 * tenth);
        QCOMPARE(done.bytesKept, 8 * tenth);
        QVERIFY(8 * tenth <= IconCacheLowMarkBytes);
        for (int k : {1, 7, 12})
            QVERIFY(QFileInfo::exists(IconCache() + name(k)));
        QVERIFY(QFileInfo::exists(IconCache() + u"phone-apps.json"_s));
        QVERIFY(QFileInfo::exists(IconCache() + u"notes.txt"_s));
        QVERIFY(pruneIconCache(IconCache(), now).removed.isEmpty());
    }

    // --- the worker ---

    void iconRun()
    {
        makeProgDir();
        // Copies, so the test can take the APKs away afterwards.
        const QString apkDir = m_root->filePath(u"apks"_s);
        QVERIFY(QDir().mkpath(apkDir));
        const QStringList keys{u"notzip"_s, u"notes"_s,  u"truncated"_s, u"adaptive"_s,
                               u"bare"_s,   u"mipmap"_s, u"slip"_s,      u"gone"_s};
        QList<ApkFixtures::Apk> apks;
        Run run;
        std::vector<ApkRow> rows;
        for (const QString &key : keys) {
            ApkFixtures::Apk apk = fixtures().apk(key);
            apk.key = key;
            if (key == u"gone")
                apk.fileName = u"Gone.apk"_s; // listed, but no such file
            if (!apk.valid)
                apk.icon = u"res/drawable/icon.png"_s;
            const QString copy = apkDir + u'/' + apk.fileName;
            if (!apk.path.isEmpty())
                QVERIFY(QFile::copy(apk.path, copy));
            apk.path = copy;
            rows.push_back(rowFor(copy, apk.icon));
            apks.append(apk);
        }
        // Another application under the same file name in another folder.
        const ApkFixtures::Apk twinApk = fixtures().apk(u"mipmap"_s);
        const QString twinPath = apkDir + u"/other/"_s + apks[1].fileName;
        QVERIFY(QDir().mkpath(apkDir + u"/other"_s));
        QVERIFY(QFile::copy(twinApk.path, twinPath));
        rows.push_back(rowFor(twinPath, twinApk.icon));
        run.model.appendRows(rows);

        start(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, fullSequence(), RunTimeoutMs);
        QVERIFY(run.lane.waitForIdle(RunTimeoutMs));

        const QStringList cached{u"notes"_s, u"adaptive"_s, u"mipmap"_s, u"slip"_s};
        QCOMPARE(run.images.count(), run.model.rowCount());
        for (int k = 0; k < apks.size(); ++k) {
            const ApkFixtures::Apk &apk = apks[k];
            const QString cache = iconCacheFile(apk.path, rows[size_t(k)].stamp);
            const QImage image = run.images.image(k);
            QCOMPARE(image.size(), QSize(24, 24));
            if (cached.contains(apk.key)) {
                QCOMPARE(run.model.row(k).realIconPath, cache);
                // The cache file holds the icon entry's bytes, or the adaptive icon drawn.
                if (!apk.drawnColor.isEmpty())
                    QVERIFY(test::isDrawnAdaptiveIcon(readPngFile(cache), QColor::fromString(apk.drawnColor)));
                else if (apk.key != u"slip")
                    QCOMPARE(sha256(readFile(cache)), apk.iconSha256);
                // Row k shows its own icon: off the white diagonal it has the icon's colour.
                const QString colour = apk.drawnColor.isEmpty() ? apk.iconColor : apk.drawnColor;
                if (!colour.isEmpty())
                    QVERIFY2(near(image.pixelColor(17, 6), QColor::fromString(colour)), qPrintable(apk.key));
            } else {
                QCOMPARE(run.model.row(k).realIconPath, DefaultIcon());
                QVERIFY(!QFileInfo::exists(cache));
                QVERIFY2(near(image.pixelColor(12, 12), DefaultColour), qPrintable(apk.key));
            }
        }
        // The file of the same name shows its own icon, from a cache file of its own.
        const int twin = int(apks.size());
        QCOMPARE(run.model.row(twin).realIconPath, cacheOf(twinPath));
        QVERIFY(cacheOf(twinPath) != cacheOf(apks[1].path));
        QCOMPARE(sha256(readFile(cacheOf(twinPath))), twinApk.iconSha256);
        QVERIFY(near(run.images.image(twin).pixelColor(17, 6), QColor::fromString(twinApk.iconColor)));
        // Only cache files were written: no extraction folder, no stray files.
        QStringList expected{u"0.png"_s, u"img/"_s + QFileInfo(cacheOf(twinPath)).fileName()};
        for (int k = 0; k < apks.size(); ++k) {
            if (cached.contains(apks[k].key))
                expected.append(u"img/"_s + QFileInfo(run.model.row(k).realIconPath).fileName());
        }
        expected.sort();
        QCOMPARE(filesBelow(m_prog), expected);

        // A second run takes the icons from the cache: the APKs need not be there.
        const QByteArray notesIcon = readFile(run.model.row(1).realIconPath);
        for (const ApkFixtures::Apk &apk : apks)
            QFile::remove(apk.path);
        QVERIFY(writeFile(apks[1].path, "replaced by something else"));
        run.statuses.clear();
        run.images.clear();
        for (int k = 0; k < run.model.rowCount(); ++k)
            run.model.setRealIconPath(k, QString());
        start(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, fullSequence(), RunTimeoutMs);
        QVERIFY(run.lane.waitForIdle(RunTimeoutMs));
        QCOMPARE(readFile(iconCacheFile(apks[1].path, rows[1].stamp)), notesIcon);
        for (int k = 0; k < apks.size(); ++k) {
            const bool isCached = cached.contains(apks[k].key);
            QCOMPARE(run.model.row(k).realIconPath,
                     isCached ? iconCacheFile(apks[k].path, rows[size_t(k)].stamp) : DefaultIcon());
        }
        QCOMPARE(run.images.count(), run.model.rowCount());
        QCOMPARE(filesBelow(m_prog), expected);
    }

    // A run that shows a cached icon records the use in the file's time, once:
    // the pruner of a later start counts its age from then.
    void shownIconMarkedUsed()
    {
        makeProgDir();
        const ApkFixtures::Apk notes = fixtures().apk(u"notes"_s);
        const QString cache = cacheOf(notes.path);
        QVERIFY(writeFile(cache, pngBytes(32, 32, Qt::blue)));
        const QDateTime unused = QDateTime::currentDateTimeUtc().addDays(-MaxIconCacheAgeDays - 1);
        const auto setTime = [&](const QDateTime &time) {
            QFile f(cache);
            return f.open(QIODevice::ReadOnly) && f.setFileTime(time, QFileDevice::FileModificationTime);
        };
        QVERIFY(setTime(unused));
        Run run;
        run.model.appendRows({rowFor(notes.path, notes.icon)});
        start(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, fullSequence(), RunTimeoutMs);
        QVERIFY(run.lane.waitForIdle(RunTimeoutMs));
        QCOMPARE(run.model.row(0).realIconPath, cache);
        QVERIFY(near(run.images.image(0).pixelColor(12, 12), Qt::blue));
        QVERIFY(QFileInfo(cache).lastModified().secsTo(QDateTime::currentDateTimeUtc()) < 600);

        // Once per run: the next run in this one writes nothing.
        QVERIFY(setTime(unused));
        run.statuses.clear();
        start(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, fullSequence(), RunTimeoutMs);
        QVERIFY(run.lane.waitForIdle(RunTimeoutMs));
        QCOMPARE(QFileInfo(cache).lastModified(), unused);
    }

    void emptyList()
    {
        makeProgDir();
        Run run;
        run.images.append(QImage(24, 24, QImage::Format_ARGB32)); // left from earlier rows
        start(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, fullSequence(), RunTimeoutMs);
        QCOMPARE(run.images.count(), 0);
    }

    // A row left with the default icon says why, once the APK list's log is on.
    void iconRunLogsWhatItPassesOver()
    {
        makeProgDir();
        QLoggingCategory::setFilterRules(u"vestrel.apklist.debug=true"_s);
        const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        Run run;
        const QString bare = fixtures().path(u"bare"_s);
        run.model.appendRows({rowFor(bare, QString())});
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^no icon cached for \"%1\" NoIcon$"_s.arg(
                                             QRegularExpression::escape(bare))));
        start(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, fullSequence(), RunTimeoutMs);
        QVERIFY(run.lane.waitForIdle(RunTimeoutMs));
    }

    // The run's last status can carry a notice that its other texts would hide.
    void closingStatus()
    {
        makeProgDir();
        Run run;
        auto *worker = new TGetIcons(&run.ui, &run.view);
        worker->setClosingStatus(u"Список заполнен"_s);
        run.lane.start(worker);
        QStringList expected = fullSequence();
        expected.last() = u"Список заполнен"_s;
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, expected, RunTimeoutMs);
    }

    // The user sorts (or clears and refills) the list while the worker decodes
    // the images it read by position: every row must still show its own icon.
    void rowsMoveWhileImagesAreDecoded_data()
    {
        QTest::addColumn<bool>("refill");
        QTest::newRow("sort") << false;
        QTest::newRow("clear and refill") << true;
    }

    void rowsMoveWhileImagesAreDecoded()
    {
        QFETCH(bool, refill);
        makeProgDir();
        const QStringList keys{u"notes"_s, u"lexicon"_s, u"mipmap"_s, u"caps"_s, u"quoted"_s, u"big"_s};
        QHash<QString, QColor> colours;
        std::vector<ApkRow> rows;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const ApkFixtures::Apk apk = fixtures().apk(keys[i]);
            ApkRow row = rowFor(apk.path, apk.icon);
            row.label = QString(QChar(u'z' - int(i))); // sorting by label reverses the rows
            rows.push_back(row);
            colours.insert(apk.path, QColor::fromString(apk.iconColor));
        }

        QObject ui;
        WatchedModel model;
        ImageList images;
        QStringList statuses;
        WorkerLane lane;
        model.appendRows(rows);

        auto moveRows = [&] {
            if (refill) {
                model.clear();
                model.appendRows(std::vector<ApkRow>(rows.rbegin(), rows.rend()));
            } else {
                model.sortByColumn(1);
            }
            // As a header click does: the images follow the rows at once.
            QStringList files;
            for (int k = 0; k < model.rowCount(); ++k)
                files << model.row(k).realIconPath;
            images.loadFromFiles(files);
        };
        // Armed by the status of the second pass: its second look at the row
        // count is taken while the rows' image files are read, and the rows
        // move right after that step.
        int counts = -1;
        model.onRowCount = [&] {
            if (counts >= 0 && ++counts == 2) {
                counts = -1;
                QMetaObject::invokeMethod(&ui, moveRows, Qt::QueuedConnection);
            }
        };
        StatusIconView view(model, images, [&](const QString &text) {
            statuses.append(text);
            if (text == u"Синхронизация иконок.")
                counts = 0;
        });
        lane.start(new TGetIcons(&ui, &view));
        QTRY_COMPARE_WITH_TIMEOUT(statuses, fullSequence(), RunTimeoutMs);
        QVERIFY(lane.waitForIdle(RunTimeoutMs));

        QCOMPARE(model.row(0).filePath, rows.back().filePath); // the rows did move
        QCOMPARE(images.count(), model.rowCount());
        for (int k = 0; k < model.rowCount(); ++k) {
            const QString path = model.row(k).filePath;
            QVERIFY2(near(images.image(k).pixelColor(17, 6), colours.value(path)), qPrintable(path));
        }
    }

    // The user sorts (or clears and refills) the list while the first pass is
    // still taking icons out of the APKs: rows that move to places the run has
    // passed must get their icons all the same, each its own.
    void rowsMoveWhileIconsAreExtracted_data()
    {
        QTest::addColumn<bool>("refill");
        QTest::newRow("sort") << false;
        QTest::newRow("clear and refill") << true;
    }

    void rowsMoveWhileIconsAreExtracted()
    {
        QFETCH(bool, refill);
        makeProgDir();
        // More rows than one batch: hard links of three APKs under names that
        // stand in descending order, so sorting by file name reverses the list.
        const QStringList keys{u"notes"_s, u"lexicon"_s, u"mipmap"_s};
        const QString apkDir = m_root->filePath(u"apks"_s);
        QVERIFY(QDir().mkpath(apkDir));
        const int n = TGetIcons::BatchSize + 44;
        QHash<QString, QString> keyOf;
        std::vector<ApkRow> rows;
        for (int k = 0; k < n; ++k) {
            const int number = n - 1 - k;
            const ApkFixtures::Apk apk = fixtures().apk(keys[number % keys.size()]);
            const QString path = apkDir + u"/App%1.apk"_s.arg(number, 4, 10, QChar(u'0'));
            QCOMPARE(::link(QFile::encodeName(apk.path).constData(), QFile::encodeName(path).constData()), 0);
            keyOf.insert(path, apk.key);
            rows.push_back(rowFor(path, apk.icon));
        }

        Run run;
        run.model.appendRows(rows);
        bool moved = false;
        auto moveRows = [&] {
            if (refill) {
                run.model.clear();
                run.model.appendRows(std::vector<ApkRow>(rows.rbegin(), rows.rend()));
            } else {
                run.model.sortByColumn(2);
            }
            // As a header click does: the images follow the rows at once.
            QStringList files;
            for (int k = 0; k < run.model.rowCount(); ++k)
                files << run.model.row(k).realIconPath;
            run.images.loadFromFiles(files);
            moved = true;
        };
        // The rows move as soon as the first icon reaches the cache.
        QFileSystemWatcher watcher({m_prog + u"/img"_s});
        connect(&watcher, &QFileSystemWatcher::directoryChanged, &run.ui, [&] {
            if (!moved)
                moveRows();
        });
        start(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, fullSequence(), RunTimeoutMs);
        QVERIFY(run.lane.waitForIdle(RunTimeoutMs));

        QVERIFY(moved);
        QCOMPARE(run.model.row(0).fileName(), u"App0000.apk"_s);
        QCOMPARE(run.model.rowCount(), n);
        QCOMPARE(run.images.count(), n);
        for (int k = 0; k < n; ++k) {
            const ApkRow &row = run.model.row(k);
            const ApkFixtures::Apk apk = fixtures().apk(keyOf.value(row.filePath));
            // Its own cache file, holding its own APK's icon, shown as image k.
            QCOMPARE(row.realIconPath, iconCacheFile(row.filePath, row.stamp));
            QVERIFY2(QFileInfo::exists(row.realIconPath), qPrintable(row.fileName()));
            QCOMPARE(sha256(readFile(row.realIconPath)), apk.iconSha256);
            QVERIFY2(near(run.images.image(k).pixelColor(17, 6), QColor::fromString(apk.iconColor)),
                     qPrintable(row.fileName()));
        }
    }

    void runWithoutCacheFolderOrDefault_data()
    {
        QTest::addColumn<bool>("withCache");
        QTest::addColumn<bool>("withDefault");
        QTest::newRow("no img folder") << false << true;
        QTest::newRow("no 0.png") << true << false;
        QTest::newRow("neither") << false << false;
    }

    void runWithoutCacheFolderOrDefault()
    {
        QFETCH(bool, withCache);
        QFETCH(bool, withDefault);
        makeProgDir(withCache, withDefault);
        const QStringList before = filesBelow(m_root->path());
        Run run;
        run.model.appendRows({rowFor(fixtures().path(u"notzip"_s), u"res/drawable/icon.png"_s),
                              rowFor(fixtures().path(u"bare"_s), QString()),
                              rowFor(fixtures().path(u"notes"_s), fixtures().apk(u"notes"_s).icon)});
        start(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.statuses, fullSequence(), RunTimeoutMs);

        const QImage fallback = withDefault ? ImageList::readPng(DefaultIcon()) : ImageList::builtInDefaultIcon();
        QCOMPARE(run.images.count(), 3);
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(run.model.row(k).realIconPath, DefaultIcon());
            QCOMPARE(run.images.image(k), fallback);
        }
        // A copy that came without img/ made it, and caches as any other.
        QCOMPARE(run.model.row(2).realIconPath, cacheOf(fixtures().path(u"notes"_s)));
        QVERIFY(near(run.images.image(2).pixelColor(17, 6), QColor::fromString(fixtures().apk(u"notes"_s).iconColor)));
        QVERIFY(QFileInfo(m_prog + u"/img"_s).isDir());
        QStringList expected = before;
        expected.append(u"prog/img/"_s + QFileInfo(run.model.row(2).realIconPath).fileName());
        expected.sort();
        QCOMPARE(filesBelow(m_root->path()), expected);
    }

    void shutdownStopsTheRun()
    {
        makeProgDir();
        Run run;
        run.model.appendRows({rowFor(fixtures().path(u"notes"_s), fixtures().apk(u"notes"_s).icon)});
        requestShutdown();
        start(run);
        QVERIFY(run.lane.waitForIdle(RunTimeoutMs));
        QTest::qWait(50);
        QVERIFY(run.statuses.isEmpty());
        QCOMPARE(run.model.row(0).realIconPath, cacheOf(fixtures().path(u"notes"_s)));
        QCOMPARE(run.images.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestIconCache)
#include "test_iconcache.moc"
