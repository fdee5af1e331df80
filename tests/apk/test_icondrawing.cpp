// Launcher icons as a phone of today draws them: WebP bitmaps, adaptive icons with vector,
// inset, layer-list, bitmap, shape and colour layers, and vectors drawn directly, read from
// APKs built by the real aapt (ApkFixtures::iconShapes()) and checked pixel by pixel in the
// icon cache.
//
// An adaptive icon's layers are 108 dp; the cached picture shows their central 72 dp, so
// the fraction f of the picture is layer dp 18 + 72 f, clipped to Android's default mask (a
// square with corners rounded by 8 %): (0.005, 0.005) lies outside it.
#include "../../bench/ProcStatus.h"
#include "apk/ApkFile.h"
#include "apk/ApkReader.h"
#include "apk/IconCache.h"
#include "apk/IconDrawing.h"
#include "apk/ZipHandles.h"
#include "support/ApkFixtures.h"
#include "support/GuardedBytes.h"
#include "support/ProgramFolder.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QtEndian>

#include <androidfw/ResourceTypes.h>

#include <bit>
#include <memory>
#include <new>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::ApkFixtures;

namespace {

// One pixel of the cached icon: at fractions (x, y) of its width and height, the colour
// "#AARRGGBB" within tolerance in each channel. A transparent expectation checks alpha only.
struct PixelCheck
{
    double x = 0;
    double y = 0;
    QString expected;
    int tolerance = 0;
};

const QString Transparent = u"#00000000"_s;

// Binary XML as aapt writes it (frameworks/base libs/androidfw ResourceTypes.h: a
// RES_XML_TYPE chunk holding a UTF-16 string pool, the resource map of the attribute
// names and the element nodes), for drawables no aapt would make: one element may carry
// the same attribute any number of times.
class BinaryXml
{
public:
    struct Attr
    {
        uint32_t id;
        uint8_t type;
        uint32_t data = 0;
        QString text; // for TYPE_STRING
    };

    static Attr color(uint32_t id, QRgb argb) { return {id, android::Res_value::TYPE_INT_COLOR_ARGB8, argb, {}}; }
    static Attr dp(uint32_t id, int value)
    {
        return {
            id, android::Res_value::TYPE_DIMENSION, uint32_t(value) << 8 | android::Res_value::COMPLEX_UNIT_DIP, {}};
    }
    static Attr real(uint32_t id, float value)
    {
        return {id, android::Res_value::TYPE_FLOAT, std::bit_cast<uint32_t>(value), {}};
    }
    static Attr integer(uint32_t id, int value) { return {id, android::Res_value::TYPE_INT_DEC, uint32_t(value), {}}; }
    static Attr text(uint32_t id, const QString &value) { return {id, android::Res_value::TYPE_STRING, 0, value}; }

    BinaryXml &start(const QString &tag, const QList<Attr> &attributes = {})
    {
        m_nodes.append({true, tag, attributes});
        return *this;
    }
    BinaryXml &end(const QString &tag)
    {
        m_nodes.append({false, tag, {}});
        return *this;
    }
    BinaryXml &element(const QString &tag, const QList<Attr> &attributes = {})
    {
        return start(tag, attributes).end(tag);
    }

    QByteArray bytes() const
    {
        // Attribute names first: the resource map gives the id of string i.
        QList<uint32_t> ids;
        for (const Node &node : m_nodes) {
            for (const Attr &a : node.attributes) {
                if (!ids.contains(a.id))
                    ids.append(a.id);
            }
        }
        QStringList strings;
        for (const uint32_t id : std::as_const(ids))
            strings.append(u"a"_s + QString::number(id, 16));
        // Names of attributes are never shared with values: values are looked up after them.
        const qsizetype namesEnd = strings.size();
        const auto index = [&strings, namesEnd](const QString &text) {
            qsizetype at = strings.indexOf(text, namesEnd);
            if (at < 0) {
                strings.append(text);
                at = strings.size() - 1;
            }
            return uint32_t(at);
        };
        QByteArray nodes;
        for (const Node &node : m_nodes) {
            const uint32_t name = index(node.tag);
            if (!node.start) {
                nodes += chunk(0x0103, 16, u32(0) + u32(0xffffffff) + u32(0xffffffff) + u32(name));
                continue;
            }
            QByteArray body = u32(0) + u32(0xffffffff) + u32(0xffffffff) + u32(name) + u16(20) + u16(20) +
                              u16(uint16_t(node.attributes.size())) + u16(0) + u16(0) + u16(0);
            for (const Attr &a : node.attributes) {
                const uint32_t data = a.type == android::Res_value::TYPE_STRING ? index(a.text) : a.data;
                const uint32_t raw = a.type == android::Res_value::TYPE_STRING ? data : 0xffffffff;
                body += u32(0xffffffff) + u32(uint32_t(ids.indexOf(a.id))) + u32(raw) + u16(8) + char(0) +
                        char(a.type) + u32(data);
            }
            nodes += chunk(0x0102, 16, body);
        }
        QByteArray offsets;
        QByteArray text;
        for (const QString &string : std::as_const(strings)) {
            offsets += u32(uint32_t(text.size()));
            const qsizetype length = string.size();
            if (length > 0x7fff)
                text += u16(uint16_t(0x8000 | (length >> 16))) + u16(uint16_t(length & 0xffff));
            else
                text += u16(uint16_t(length));
            text += QByteArray(reinterpret_cast<const char *>(string.utf16()), length * 2) + u16(0);
        }
        while (text.size() % 4)
            text += char(0);
        const uint32_t start = 28 + uint32_t(offsets.size());
        const QByteArray pool =
            chunk(0x0001, 28, u32(uint32_t(strings.size())) + u32(0) + u32(0) + u32(start) + u32(0) + offsets + text);
        QByteArray map;
        for (const uint32_t id : std::as_const(ids))
            map += u32(id);
        return chunk(0x0003, 8, pool + chunk(0x0180, 8, map) + nodes);
    }

private:
    struct Node
    {
        bool start;
        QString tag;
        QList<Attr> attributes;
    };

    static QByteArray u16(uint16_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); }
    static QByteArray u32(uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }
    // A chunk: type, header size, total size, then the rest of its header and its body.
    static QByteArray chunk(uint16_t type, uint16_t headerSize, const QByteArray &rest)
    {
        return u16(type) + u16(headerSize) + u32(uint32_t(8 + rest.size())) + rest;
    }

    QList<Node> m_nodes;
};

// android.R.attr identifiers (frameworks/base core/res/res/values/public.xml).
constexpr uint32_t NameAttr = 0x01010003;
constexpr uint32_t DrawableAttr = 0x01010199;
constexpr uint32_t ColorAttr = 0x010101a5;
constexpr uint32_t TypeAttr = 0x010101a1;
constexpr uint32_t GradientRadiusAttr = 0x010101a4;
constexpr uint32_t StartColorAttr = 0x0101019d;
constexpr uint32_t EndColorAttr = 0x0101019e;
constexpr uint32_t OffsetAttr = 0x01010514;
constexpr uint32_t WidthAttr = 0x01010159;
constexpr uint32_t HeightAttr = 0x01010155;
constexpr uint32_t ViewportWidthAttr = 0x01010402;
constexpr uint32_t ViewportHeightAttr = 0x01010403;
constexpr uint32_t PathDataAttr = 0x01010405;
constexpr uint32_t FillColorAttr = 0x01010404;
constexpr uint32_t StrokeColorAttr = 0x01010406;
constexpr uint32_t StrokeWidthAttr = 0x01010407;
constexpr uint32_t StrokeMiterLimitAttr = 0x0101040d;

using Files = QHash<QString, QByteArray>;

// An adaptive icon of the two layers' files.
QByteArray adaptiveIcon(const QString &background, const QString &foreground)
{
    return BinaryXml()
        .start(u"adaptive-icon"_s)
        .element(u"background"_s, {BinaryXml::text(DrawableAttr, background)})
        .element(u"foreground"_s, {BinaryXml::text(DrawableAttr, foreground)})
        .end(u"adaptive-icon"_s)
        .bytes();
}

// A 108 dp vector of the paths given, its viewport viewport units a side.
QByteArray vector(const QList<QList<BinaryXml::Attr>> &paths, float viewport = 108)
{
    BinaryXml xml;
    xml.start(u"vector"_s,
              {BinaryXml::dp(WidthAttr, 108), BinaryXml::dp(HeightAttr, 108),
               BinaryXml::real(ViewportWidthAttr, viewport), BinaryXml::real(ViewportHeightAttr, viewport)});
    for (const auto &path : paths)
        xml.element(u"path"_s, path);
    return xml.end(u"vector"_s).bytes();
}

const QString Square = u"M0,0H108V108H0Z"_s;

// A background of #FF0000 under the foreground file front.
Files iconOver(const QString &front, const QByteArray &frontBytes)
{
    return {{u"res/mipmap-anydpi-v26/ic.xml"_s, adaptiveIcon(u"res/drawable/back.xml"_s, front)},
            {u"res/drawable/back.xml"_s,
             vector({{BinaryXml::text(PathDataAttr, Square), BinaryXml::color(FillColorAttr, 0xffff0000)}})},
            {front, frontBytes}};
}

EntryReader readerOf(const Files &files)
{
    return [files](const QString &name, qint64 maxBytes, QByteArray *bytes) {
        const auto it = files.constFind(name);
        if (it == files.cend())
            return EntryRead::Failed;
        if (it->size() > maxBytes)
            return EntryRead::TooLarge;
        *bytes = *it;
        return EntryRead::Read;
    };
}

QByteArray pngOf(int side, QRgb color)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The colour at the middle of the drawn icon, "#AARRGGBB".
QString middleOf(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32)
        .pixelColor(image.width() / 2, image.height() / 2)
        .name(QColor::HexArgb);
}

} // namespace

Q_DECLARE_METATYPE(PixelCheck)
Q_DECLARE_METATYPE(Files)

class TestIconDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnIcon_data();
    void drawnIcon();
    void pngIconCopiedAsItIs();
    void nodeCutByTheEnd();
    void craftedIcon_data();
    void craftedIcon();
    void attributesNamingOneLongString();
    void memoryRunningOut();

private:
    test::ProgramFolder m_progDir{test::ProgramFolder::IconCache};
    std::unique_ptr<ApkFixtures> m_shapes;
};

void TestIconDrawing::initTestCase()
{
    QVERIFY(m_progDir.isValid());
    m_shapes = std::make_unique<ApkFixtures>(ApkFixtures::iconShapes());
    QVERIFY2(m_shapes->isValid(), qPrintable(m_shapes->errorString()));
    QVERIFY2(ApkFixtures::shared().isValid(), qPrintable(ApkFixtures::shared().errorString()));
}

void TestIconDrawing::drawnIcon_data()
{
    QTest::addColumn<QString>("key");
    // Empty: no icon is cached (nothing drawable and no bitmap to fall back on).
    QTest::addColumn<QList<PixelCheck>>("checks");

    // Bitmaps: a WebP is decoded as it is, unmasked; the phone at 640 dpi takes xxxhdpi
    // (#E6007E; the lower densities are #009688). Lossless keeps the transparent corner
    // and the half-transparent one.
    QTest::newRow("webp lossless") << u"webp"_s
                                   << QList<PixelCheck>{{0.5, 0.5, u"#FFE6007E"_s, 2},
                                                        {0.3, 0.8, u"#FFE6007E"_s, 2},
                                                        {0.02, 0.02, Transparent, 0},
                                                        {0.95, 0.95, u"#80E6007E"_s, 3}};
    // Lossy WebP of a flat colour: close, not exact.
    QTest::newRow("webp lossy") << u"webplossy"_s
                                << QList<PixelCheck>{{0.5, 0.5, u"#FFFFC107"_s, 12},
                                                     {0.005, 0.005, u"#FFFFC107"_s, 12},
                                                     {0.9, 0.2, u"#FFFFC107"_s, 12}};

    // Android Studio's template: anydpi-v26 outranks the WebP (#FF5722) of every density.
    // The square 36..72 dp of the foreground fills the middle; the background's grid line
    // at 29 dp (0.8 wide, #33FFFFFF) covers the whole pixel column at x = 0.1528 (pixel 29).
    QTest::newRow("template") << u"template"_s
                              << QList<PixelCheck>{{0.5, 0.5, u"#FF1565C0"_s, 4},
                                                   {0.5, 0.1, u"#FF3DDC84"_s, 4},
                                                   {0.1528, 0.5, u"#FF64E39D"_s, 10},
                                                   {0.005, 0.005, Transparent, 0},
                                                   {0.995, 0.995, Transparent, 0}};
    // A circle of radius 18 dp around the centre (arcs) over a plain background.
    QTest::newRow("vector only") << u"vectoronly"_s
                                 << QList<PixelCheck>{{0.5, 0.5, u"#FFFFD600"_s, 4},
                                                      {0.5, 0.05, u"#FF6200EA"_s, 4},
                                                      {0.2, 0.2, u"#FF6200EA"_s, 4},
                                                      {0.005, 0.005, Transparent, 0}};

    // Wrappers. Inset: the foreground leaves 25 % (27 dp) on each side; the background
    // starts 30 dp from the left, so 18..27 dp on the left shows neither layer.
    QTest::newRow("inset") << u"inset"_s
                           << QList<PixelCheck>{{0.5, 0.5, u"#FFD81B60"_s, 4},
                                                {0.15, 0.5, u"#FFD81B60"_s, 4}, // 28.8 dp: foreground
                                                {0.5, 0.05, u"#FF2E7D32"_s, 4}, // 21.6 dp: background only
                                                {0.2, 0.1, u"#FF2E7D32"_s, 4},  // (32.4, 25.2) dp
                                                {0.08, 0.5, Transparent, 0},    // 23.8 dp: neither
                                                {0.14, 0.1, Transparent, 0}};   // (28.1, 25.2) dp: neither
    // Layer list: a square 27..81 dp, then an inline rectangle shape 54..81 dp drawn over
    // it, before a background that is a colour value.
    QTest::newRow("layer list") << u"layerlist"_s
                                << QList<PixelCheck>{{0.4, 0.4, u"#FFFF3D00"_s, 4},   // 46.8 dp
                                                     {0.65, 0.4, u"#FFFF3D00"_s, 4},  // (64.8, 46.8) dp
                                                     {0.65, 0.65, u"#FF00B0FF"_s, 4}, // 64.8 dp: the later item
                                                     {0.5, 0.05, u"#FF311B92"_s, 4},
                                                     {0.005, 0.005, Transparent, 0}};
    // <bitmap>: a WebP with alpha, 216 px stretched over the 108 dp layer (gravity fill):
    // its opaque square 36..72 dp in the middle, transparent around it.
    QTest::newRow("bitmap") << u"bitmap"_s
                            << QList<PixelCheck>{{0.5, 0.5, u"#FF64DD17"_s, 4},
                                                 {0.5, 0.1, u"#FFAA00FF"_s, 4},
                                                 {0.005, 0.005, Transparent, 0}};
    // <shape>: an oval inset 30 dp (a circle of radius 24 around the centre) over a
    // rectangle; (33, 33) dp is inside the oval's bounds, outside the circle.
    QTest::newRow("shape") << u"shape"_s
                           << QList<PixelCheck>{{0.5, 0.5, u"#FFFFEA00"_s, 4},
                                                {0.5, 0.2, u"#FFFFEA00"_s, 4}, // 21.6 dp from the centre
                                                {0.2083, 0.2083, u"#FF0091EA"_s, 4},
                                                {0.5, 0.1, u"#FF0091EA"_s, 4},
                                                {0.005, 0.005, Transparent, 0}};
    // <color> drawable file as the background.
    QTest::newRow("color file") << u"color"_s
                                << QList<PixelCheck>{{0.5, 0.5, u"#FF18FFFF"_s, 4},
                                                     {0.5, 0.1, u"#FFC51162"_s, 4},
                                                     {0.005, 0.005, Transparent, 0}};

    // Vector groups (VectorDrawable: translate by -pivot, scale, rotate clockwise, translate
    // by pivot + translate) over #1A237E: the bar x 26..34, y 18..30 turned 90 degrees about
    // (30, 30) lies at x 30..42, y 26..34; the square 76..80 x 28..32 scaled twice about
    // (78, 30) covers 74..82 x 26..34; the square 16..24 x 80..88 moved by (10, -6); the
    // square 66..90 x 66..90 clipped to x < 78; the square 48..60 turned 45 degrees about the
    // centre is a diamond.
    QTest::newRow("vector groups") << u"vectorgroups"_s
                                   << QList<PixelCheck>{
                                          {0.2778, 0.1667, u"#FFFF1744"_s, 4}, // (38, 30) dp: the turned bar
                                          {0.1667, 0.0556, u"#FF1A237E"_s, 4}, // (30, 22): where it was
                                          {0.0556, 0.1667, u"#FF1A237E"_s, 4}, // (22, 30): -90 degrees
                                          {0.875, 0.2083, u"#FF76FF03"_s, 4},  // (81, 33): the scaled square
                                          {0.9167, 0.1667, u"#FF1A237E"_s, 4}, // (84, 30): beyond it
                                          {0.1667, 0.8333, u"#FF00B8D4"_s, 4}, // (30, 78): the moved square
                                          {0.0417, 0.9028, u"#FF1A237E"_s, 4}, // (21, 83): where it was
                                          {0.75, 0.8333, u"#FFFFC400"_s, 4},   // (72, 78): inside the clip
                                          {0.9167, 0.8333, u"#FF1A237E"_s, 4}, // (84, 78): clipped away
                                          {0.5, 0.5972, u"#FFE040FB"_s, 4},    // (54, 61): the diamond
                                          {0.5764, 0.5764, u"#FF1A237E"_s, 4}, // (59.5, 59.5): square's corner
                                          {0.005, 0.005, Transparent, 0}};
    // Paint over #303F9F, one feature per 18 dp cell; blends are source-over on the
    // background. Colour forms expand as aapt compiles them (#RGB -> #FFRRGGBB, #ARGB ->
    // #AARRGGBB). The colour state list's default: ColorStateList takes the first item, then
    // any later item without states, so the second (stateless) item #00E5FF; drawn in no
    // state, the pressed item matches nothing either.
    QTest::newRow("vector paint")
        << u"vectorpaint"_s
        << QList<PixelCheck>{{0.125, 0.125, u"#FFFF8800"_s, 4},   // (27, 27): #F80
                             {0.375, 0.125, u"#FF9E1D4A"_s, 6},   // (45, 27): #8F00 over the background
                             {0.625, 0.125, u"#FF00C853"_s, 4},   // (63, 27): #00C853
                             {0.875, 0.125, u"#FF989F4F"_s, 6},   // (81, 27): #80FFFF00 over the background
                             {0.125, 0.375, u"#FF6A1B9A"_s, 4},   // (27, 45): @color/vp_ref
                             {0.375, 0.375, u"#FF00E5FF"_s, 4},   // (45, 45): @color/vp_csl, its default item
                             {0.625, 0.375, u"#FF98564F"_s, 6},   // (63, 45): #FF6D00 at fillAlpha 0.5
                             {0.875, 0.375, u"#FF303F9F"_s, 4},   // (81, 45): evenOdd leaves the inner square open
                             {0.7917, 0.375, u"#FFD500F9"_s, 4},  // (75, 45): the evenOdd ring
                             {0.125, 0.625, u"#FF00BFA5"_s, 4},   // (27, 63): nonZero fills the inner square
                             {0.375, 0.625, u"#FFFFAB00"_s, 4},   // (45, 63): stroke 8 wide
                             {0.4722, 0.6667, u"#FFFFAB00"_s, 6}, // (52, 66): a square cap's corner
                             {0.625, 0.625, u"#FF7B9F4F"_s, 6},   // (63, 63): #C6FF00 at strokeAlpha 0.5
                             {0.7222, 0.625, u"#FF7B9F4F"_s, 6},  // (70, 63): inside the round cap
                             {0.7292, 0.6736, u"#FF303F9F"_s, 6}, // (70.5, 66.5): outside it, inside a square one
                             {0.875, 0.625, u"#FFF50057"_s, 4},   // (81, 63): stroke 4 wide, butt caps
                             {0.9792, 0.625, u"#FF303F9F"_s, 6},  // (88.5, 63): past the butt end at 87
                             {0.875, 0.6736, u"#FF303F9F"_s, 6},  // (81, 66.5): beside the stroke
                             {0.375, 0.875, u"#FF303F9F"_s, 4},   // (45, 81): nothing drawn
                             {0.005, 0.005, Transparent, 0}};
    // Gradient colours (GradientColor: linear from (startX, startY) to (endX, endY), radial
    // around (centerX, centerY) with gradientRadius and clamped beyond, sweep clockwise from
    // the +x axis; <item> offsets replace startColor, centerColor and endColor, a centerColor
    // sits at 0.5), in the path's own coordinates, over #4E342E.
    QTest::newRow("vector gradients")
        << u"vectorgradient"_s
        << QList<PixelCheck>{{0.25, 0.1667, u"#FFBF0040"_s, 8},  // linear at 36 dp: 1/4 from red to blue
                             {0.5, 0.1667, u"#FF800080"_s, 8},   // 54 dp: half
                             {0.75, 0.1667, u"#FF4000BF"_s, 8},  // 72 dp: 3/4
                             {0.25, 0.5, u"#FF00FF00"_s, 8},     // radial centre (36, 54)
                             {0.3333, 0.5, u"#FF008080"_s, 10},  // (42, 54): half the radius
                             {0.4444, 0.5, u"#FF0000FF"_s, 8},   // (50, 54): past the radius, clamped
                             {0.75, 0.6111, u"#FF808000"_s, 10}, // sweep at (72, 62): 90 degrees, 0.25
                             {0.6389, 0.5, u"#FF00FF00"_s, 10},  // (64, 54): 180 degrees, 0.5
                             {0.75, 0.3889, u"#FF008080"_s, 10}, // (72, 46): 270 degrees, 0.75
                             {0.25, 0.8333, u"#FF80FF80"_s, 8},  // centre colour: (36, 78) yellow to cyan
                             {0.5, 0.8333, u"#FF00FFFF"_s, 8},   // (54, 78): cyan
                             {0.75, 0.8333, u"#FF8080FF"_s, 8},  // (72, 78): cyan to magenta
                             {0.5, 0.59, u"#FF4E342E"_s, 4}};    // (54, 60.5): between the shapes

    // A vector as the icon itself: unmasked, its 24 x 24 viewport filling the picture.
    QTest::newRow("vector direct") << u"vectordirect"_s
                                   << QList<PixelCheck>{{0.5, 0.5, u"#FFFF6E40"_s, 4},
                                                        {0.005, 0.005, u"#FF304FFE"_s, 4},
                                                        {0.9, 0.1, u"#FF304FFE"_s, 4}};

    // Hostile adaptive icons: nothing of theirs is drawn (#FF0000 background, #00FF00
    // foreground); the bitmap of the same resource for older phones is taken, or none. Each
    // must finish.
    const auto fallback = [](const QString &color, int tolerance) {
        // Off the white diagonal of a PNG fallback.
        return QList<PixelCheck>{{0.25, 0.75, color, tolerance}, {0.75, 0.25, color, tolerance}};
    };
    QTest::newRow("malformed pathData") << u"badpath"_s << fallback(u"#FF795548"_s, 0);
    QTest::newRow("binary XML cut in half") << u"badxml"_s << fallback(u"#FFF4511E"_s, 0);
    QTest::newRow("groups 1000 deep") << u"deepgroups"_s << fallback(u"#FF607D8B"_s, 2);
    QTest::newRow("paths sharing a long string") << u"sharedpath"_s << fallback(u"#FF00838F"_s, 0);
    QTest::newRow("layer list holding itself") << u"looplist"_s << fallback(u"#FF9E9D24"_s, 0);
    QTest::newRow("adaptive icon as its own foreground") << u"selfadaptive"_s << QList<PixelCheck>{};
    // A vector is drawn at the icon's bounds whatever size it claims, as Android draws it:
    // its size makes no canvas larger.
    QTest::newRow("vector of 100000 dp") << u"hugevector"_s
                                         << QList<PixelCheck>{{0.5, 0.5, u"#FF00FF00"_s, 2},
                                                              {0.005, 0.005, Transparent, 0}};
}

void TestIconDrawing::drawnIcon()
{
    QFETCH(QString, key);
    QFETCH(QList<PixelCheck>, checks);
    const ApkFixtures::Apk apk = m_shapes->apk(key);
    QVERIFY2(!apk.path.isEmpty(), qPrintable(key));

    const FileStamp stamp = fileStamp(QFileInfo(apk.path));
    const ApkRead read = readApkFile(apk.path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    const IconExtract result = extractIcon(apk.path, stamp, read.badging.iconPath);
    const QString cached = iconCacheFile(apk.path, stamp);
    if (checks.isEmpty()) {
        QVERIFY2(result != IconExtract::Written, iconExtractName(result));
        QVERIFY(!QFile::exists(cached));
        return;
    }
    QVERIFY2(result == IconExtract::Written, iconExtractName(result));

    const QImage image = QImage(cached).convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!image.isNull(), qPrintable(cached));
    QVERIFY2(image.width() >= 96 && image.height() >= 96,
             qPrintable(u"%1 x %2"_s.arg(QString::number(image.width()), QString::number(image.height()))));
    for (const PixelCheck &check : std::as_const(checks)) {
        const int x = qMin(int(check.x * image.width()), image.width() - 1);
        const int y = qMin(int(check.y * image.height()), image.height() - 1);
        const QColor got = image.pixelColor(x, y);
        const QColor want = QColor::fromString(check.expected);
        QVERIFY2(want.isValid(), qPrintable(check.expected));
        const bool close = want.alpha() == 0 ? got.alpha() <= check.tolerance
                                             : qAbs(got.alpha() - want.alpha()) <= check.tolerance &&
                                                   qAbs(got.red() - want.red()) <= check.tolerance &&
                                                   qAbs(got.green() - want.green()) <= check.tolerance &&
                                                   qAbs(got.blue() - want.blue()) <= check.tolerance;
        QVERIFY2(close, qPrintable(u"(%1, %2) is %3, not %4"_s.arg(QString::number(check.x), QString::number(check.y),
                                                                   got.name(QColor::HexArgb), check.expected)));
    }
}

// A PNG icon is copied as it is, not drawn again.
void TestIconDrawing::pngIconCopiedAsItIs()
{
    const ApkFixtures::Apk apk = ApkFixtures::shared().apk(u"notes"_s);
    const FileStamp stamp = fileStamp(QFileInfo(apk.path));
    QCOMPARE(extractIcon(apk.path, stamp, readApkFile(apk.path).badging.iconPath), IconExtract::Written);
    QCOMPARE(test::sha256OfFile(iconCacheFile(apk.path, stamp)), apk.pngIconSha256.toLatin1());
}

// A document whose last node starts less than a chunk header before its end (found by
// fuzz_icondrawing): the library reads that header before it checks that the node fits,
// so the bytes end at an unreadable page, where a read past them faults. The XML is
// damaged, as on Android.
void TestIconDrawing::nodeCutByTheEnd()
{
    const QString entry = u"res/drawable/co_back.xml"_s;
    const ZipArchive archive = openZipFile(m_shapes->apk(u"color"_s).path);
    QVERIFY(archive);
    const zip_int64_t index = zip_name_locate(archive.get(), entry.toUtf8().constData(), 0);
    QVERIFY(index >= 0);
    QByteArray xml;
    QCOMPARE(readZipEntry(archive.get(), index, MaxDrawableXmlBytes, &xml), EntryRead::Read);

    // The start of an end tag's header (type 0x0103, header size 16), counted in the
    // document's size (the tree header's second field): the node's own size is past the end.
    xml.append("\x03\x01\x10\x00", 4);
    qToLittleEndian<quint32>(quint32(xml.size()), xml.data() + 4);
    const test::GuardedBytes guarded(xml);
    const EntryReader read = [&](const QString &name, qint64 maxBytes, QByteArray *bytes) {
        if (name != entry || guarded.bytes().size() > maxBytes)
            return EntryRead::Failed;
        *bytes = guarded.bytes();
        return EntryRead::Read;
    };
    const android::ResTable table;
    QString why;
    QVERIFY(drawXmlIcon(table, read, entry, &why).isNull());
    QCOMPARE(why, entry + u" is damaged"_s);
}

// Drawables no aapt makes, built here as binary XML: the icon's middle pixel, or no icon
// and the reason the log gets.
void TestIconDrawing::craftedIcon_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("middle"); // empty: no icon
    QTest::addColumn<QString>("why");

    const QString front = u"res/drawable/front.xml"_s;
    const auto filled = [](const BinaryXml::Attr &fill) {
        return vector({{BinaryXml::text(PathDataAttr, Square), fill}});
    };
    QTest::newRow("plain") << iconOver(front, filled(BinaryXml::color(FillColorAttr, 0xff00ff00))) << u"#ff00ff00"_s
                           << QString();

    // Attributes are counted as their elements declare them (a node may declare 65535 that
    // share its bytes): two paths of 40000 are past the cap.
    QList<BinaryXml::Attr> crowded{BinaryXml::text(PathDataAttr, Square), BinaryXml::color(FillColorAttr, 0xff00ff00)};
    for (int i = 0; i < 40'000; ++i)
        crowded.append(BinaryXml::integer(NameAttr, i));
    QTest::newRow("attributes over the cap")
        << iconOver(front, vector({crowded, crowded})) << QString()
        << u"the icon's XML holds more than %1 attributes"_s.arg(MaxDrawableAttributes);

    // A part that fails fails the icon, so that the APK's bitmap is taken: a fill that is a
    // gradient file Android refuses (a radial gradient needs a radius above 0), one over the
    // element cap, a colour file that is missing.
    const QString gradient = u"res/color/gradient.xml"_s;
    Files radiusZero = iconOver(front, filled(BinaryXml::text(FillColorAttr, gradient)));
    radiusZero[gradient] =
        BinaryXml()
            .element(u"gradient"_s,
                     {BinaryXml::integer(TypeAttr, 1), BinaryXml::real(GradientRadiusAttr, 0),
                      BinaryXml::color(StartColorAttr, 0xff00ff00), BinaryXml::color(EndColorAttr, 0xff0000ff)})
            .bytes();
    QTest::newRow("gradient of radius 0") << radiusZero << QString() << u"a path's fill cannot be resolved"_s;
    Files manyItems = iconOver(front, filled(BinaryXml::text(FillColorAttr, gradient)));
    BinaryXml items;
    items.start(u"gradient"_s);
    for (int i = 0; i < MaxDrawableElements; ++i)
        items.element(u"item"_s, {BinaryXml::color(ColorAttr, 0xff00ff00), BinaryXml::real(OffsetAttr, 0.5f)});
    manyItems[gradient] = items.end(u"gradient"_s).bytes();
    QTest::newRow("gradient over the element cap")
        << manyItems << QString() << u"the icon's XML is nested or sized beyond the caps"_s;
    QTest::newRow("colour file missing") << iconOver(front, filled(BinaryXml::text(FillColorAttr, gradient)))
                                         << QString()
                                         << gradient +
                                                u" cannot be read, or the icon's XML is larger than 4194304 bytes"_s;
    // Drawn, but nothing shows.
    Files clear = iconOver(front, filled(BinaryXml::color(FillColorAttr, 0x0000ff00)));
    clear[u"res/drawable/back.xml"_s] = filled(BinaryXml::color(FillColorAttr, 0x00ff0000));
    QTest::newRow("fully transparent") << clear << QString() << u"nothing of the icon shows"_s;

    // One bitmap named 64 times is read and decoded once, so the file cap does not trip.
    BinaryXml list;
    list.start(u"layer-list"_s);
    for (int i = 0; i < 64; ++i)
        list.element(u"item"_s, {BinaryXml::text(DrawableAttr, u"res/drawable/big.png"_s)});
    Files repeated = iconOver(front, list.end(u"layer-list"_s).bytes());
    repeated[u"res/drawable/big.png"_s] = pngOf(1024, 0xff0000ff);
    QTest::newRow("one bitmap 64 times") << repeated << u"#ff0000ff"_s << QString();
    // Bitmaps are counted by the pixels their headers state: the large one is refused
    // before it is decoded.
    Files twoLarge = iconOver(front, BinaryXml()
                                         .start(u"layer-list"_s)
                                         .element(u"item"_s, {BinaryXml::text(DrawableAttr, u"res/drawable/b.png"_s)})
                                         .element(u"item"_s, {BinaryXml::text(DrawableAttr, u"res/drawable/a.png"_s)})
                                         .end(u"layer-list"_s)
                                         .bytes());
    twoLarge[u"res/drawable/a.png"_s] = pngOf(MaxPngSide, 0xff0000ff);
    twoLarge[u"res/drawable/b.png"_s] = pngOf(64, 0xff00ff00);
    QTest::newRow("bitmaps beyond the pixel budget")
        << twoLarge << QString() << u"the icon's bitmaps hold more than %1 pixels"_s.arg(MaxDrawableBitmapPixels);

    // Strokes in a viewport of 1e-30 with a miter limit of 1e30 (Qt's stroker took tens of
    // seconds over them, and drew nothing): 1e5 wide, clamped to what can matter, it covers
    // the whole icon, as Skia's stroke of 1.8e37 pixels does; 3e38 wide, its width overflows
    // a float, and Skia draws nothing of it.
    QString lines = u"M10,10"_s;
    while (lines.size() < 1500)
        lines += u"L100,20L20,30L90,50L15,80C20,90 90,100 100,20"_s;
    const auto stroked = [&](float width) {
        return iconOver(
            front, vector({{BinaryXml::text(PathDataAttr, lines), BinaryXml::color(StrokeColorAttr, 0xff00ff00),
                            BinaryXml::real(StrokeWidthAttr, width), BinaryXml::real(StrokeMiterLimitAttr, 1e30f)}},
                          1e-30f));
    };
    QTest::newRow("stroke 1e5 wide in a viewport of 1e-30") << stroked(1e5f) << u"#ff00ff00"_s << QString();
    QTest::newRow("stroke 3e38 wide in a viewport of 1e-30") << stroked(3e38f) << u"#ffff0000"_s << QString();
    // Skia computes in float: a path whose points overflow it (1e6 viewport units of 1e-33)
    // is not drawn at all, though it would cover the icon.
    QTest::newRow("path past a float's range")
        << iconOver(front, vector({{BinaryXml::text(PathDataAttr, u"M0,0L1e6,0L0,1e6Z"_s),
                                    BinaryXml::color(FillColorAttr, 0xff00ff00)}},
                                  1e-33f))
        << u"#ffff0000"_s << QString();
}

void TestIconDrawing::craftedIcon()
{
    QFETCH(Files, files);
    QFETCH(QString, middle);
    QFETCH(QString, why);
    const android::ResTable table;
    QString reason;
    const QImage image = drawXmlIcon(table, readerOf(files), u"res/mipmap-anydpi-v26/ic.xml"_s, &reason);
    if (middle.isEmpty()) {
        QVERIFY2(image.isNull(), "drawn");
        QCOMPARE(reason, why);
    } else {
        QVERIFY2(!image.isNull(), qPrintable(reason));
        QCOMPARE(middleOf(image), middle);
    }
}

// Thousands of attributes naming one long string of the file's string pool (a few
// kilobytes of XML) are not copied one by one: only what is drawn is read, and the text
// copied for one icon is bounded. Copying each took a gigabyte.
void TestIconDrawing::attributesNamingOneLongString()
{
    const QString longText(100'000, u'x');
    QList<BinaryXml::Attr> path{BinaryXml::text(PathDataAttr, Square), BinaryXml::color(FillColorAttr, 0xff00ff00)};
    for (int i = 0; i < 2'000; ++i)
        path.append(BinaryXml::text(NameAttr, longText));
    const Files files = iconOver(u"res/drawable/front.xml"_s, vector({path}));
    QVERIFY(files.value(u"res/drawable/front.xml"_s).size() < 256 * 1024); // the string in UTF-16, once

    // The peak of the resident memory is reset to what is resident now (proc(5): clear_refs).
    QFile clear(u"/proc/self/clear_refs"_s);
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        QSKIP("the peak of the resident memory cannot be reset here");
    clear.close();
    const qint64 before = bench::statusKb("VmHWM");
    const android::ResTable table;
    QString why;
    const QImage image = drawXmlIcon(table, readerOf(files), u"res/mipmap-anydpi-v26/ic.xml"_s, &why);
    const qint64 grown = bench::statusKb("VmHWM") - before;
    QVERIFY2(!image.isNull(), qPrintable(why));
    QCOMPARE(middleOf(image), u"#ff00ff00"_s);
    QVERIFY2(grown < 64 * 1024, qPrintable(u"%1 kB"_s.arg(grown)));
}

// Memory that runs out while an icon is read or drawn costs that icon and ends no
// worker: std::bad_alloc, thrown here by the archive's reader, is caught.
void TestIconDrawing::memoryRunningOut()
{
    const android::ResTable table;
    const EntryReader exhausted = [](const QString &, qint64, QByteArray *) -> EntryRead { throw std::bad_alloc(); };
    QString why;
    QVERIFY(drawXmlIcon(table, exhausted, u"res/mipmap-anydpi-v26/ic.xml"_s, &why).isNull());
    QCOMPARE(why, u"memory ran out while the icon was drawn"_s);

    // The choice among the icon's drawable and bitmaps, as the lists' workers make it.
    const ApkFixtures::Apk apk = m_shapes->apk(u"template"_s);
    const ZipArchive archive = openZipFile(apk.path);
    QVERIFY(archive);
    const QStringList names = zipEntryNames(archive.get());
    ApkReader reader;
    QCOMPARE(readApkInto(archive.get(), names, reader), QString());
    QByteArray png;
    QCOMPARE(launcherIconPng(reader, names, apk.icon, exhausted, &png), IconExtract::OutOfMemory);
    QVERIFY(png.isEmpty());
}

QTEST_GUILESS_MAIN(TestIconDrawing)
#include "test_icondrawing.moc"
