#include "apk/IconDrawing.h"

#include "apk/IconCache.h"
#include "apk/PathData.h"
#include "apk/PngImage.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <androidfw/ResourceTypes.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// android.R.attr identifiers (frameworks/base core/res/res/values/public.xml).
constexpr uint32_t AlphaAttr = 0x0101031f;
constexpr uint32_t BottomAttr = 0x010101b0;
constexpr uint32_t CenterColorAttr = 0x0101020b;
constexpr uint32_t CenterXAttr = 0x010101a2;
constexpr uint32_t CenterYAttr = 0x010101a3;
constexpr uint32_t ColorAttr = 0x010101a5;
constexpr uint32_t DrawableAttr = 0x01010199;
constexpr uint32_t EndColorAttr = 0x0101019e;
constexpr uint32_t EndXAttr = 0x01010512;
constexpr uint32_t EndYAttr = 0x01010513;
constexpr uint32_t FillAlphaAttr = 0x010104cc;
constexpr uint32_t FillColorAttr = 0x01010404;
constexpr uint32_t FillTypeAttr = 0x0101051e;
constexpr uint32_t GradientRadiusAttr = 0x010101a4;
constexpr uint32_t HeightAttr = 0x01010155;
constexpr uint32_t InsetAttr = 0x010104b5;
constexpr uint32_t InsetBottomAttr = 0x010101ba;
constexpr uint32_t InsetLeftAttr = 0x010101b7;
constexpr uint32_t InsetRightAttr = 0x010101b8;
constexpr uint32_t InsetTopAttr = 0x010101b9;
constexpr uint32_t LeftAttr = 0x010101ad;
constexpr uint32_t OffsetAttr = 0x01010514;
constexpr uint32_t PathDataAttr = 0x01010405;
constexpr uint32_t PivotXAttr = 0x010101b5;
constexpr uint32_t PivotYAttr = 0x010101b6;
constexpr uint32_t RadiusAttr = 0x010101a8;
constexpr uint32_t RightAttr = 0x010101af;
constexpr uint32_t RotationAttr = 0x01010326;
constexpr uint32_t ScaleXAttr = 0x01010324;
constexpr uint32_t ScaleYAttr = 0x01010325;
constexpr uint32_t ShapeAttr = 0x0101019a;
constexpr uint32_t SrcAttr = 0x01010119;
constexpr uint32_t StartColorAttr = 0x0101019d;
constexpr uint32_t StartXAttr = 0x01010510;
constexpr uint32_t StartYAttr = 0x01010511;
constexpr uint32_t StrokeAlphaAttr = 0x010104cb;
constexpr uint32_t StrokeColorAttr = 0x01010406;
constexpr uint32_t StrokeLineCapAttr = 0x0101040b;
constexpr uint32_t StrokeLineJoinAttr = 0x0101040c;
constexpr uint32_t StrokeMiterLimitAttr = 0x0101040d;
constexpr uint32_t StrokeWidthAttr = 0x01010407;
constexpr uint32_t TileModeAttr = 0x01010201;
constexpr uint32_t TintAttr = 0x01010121;
constexpr uint32_t TopAttr = 0x010101ae;
constexpr uint32_t TranslateXAttr = 0x0101045a;
constexpr uint32_t TranslateYAttr = 0x0101045b;
constexpr uint32_t TypeAttr = 0x010101a1;
constexpr uint32_t ViewportHeightAttr = 0x01010403;
constexpr uint32_t ViewportWidthAttr = 0x01010402;
constexpr uint32_t WidthAttr = 0x01010159;
// The width of a <stroke> in a <shape> is android:width.
constexpr uint32_t ShapeStrokeWidthAttr = WidthAttr;

// The framework's colours an icon may name (android:color/white, black and
// transparent in framework-res); its other resources are not at hand.
std::optional<QRgb> frameworkColor(uint32_t id)
{
    switch (id) {
    case 0x0106000b:
        return 0xffffffff;
    case 0x0106000c:
        return 0xff000000;
    case 0x0106000d:
        return 0x00000000;
    }
    return std::nullopt;
}

// Android's default adaptive-icon mask (config_icon_mask in framework-res),
// a path in a 100 x 100 box scaled to the icon's bounds.
constexpr char16_t IconMask[] = u"M50,0L92,0C96.42,0 100,4.58 100 8L100,92C100, 96.42 96.42 100 92 100L8 100C4.58, "
                                u"100 0 96.42 0 92L0 8 C 0 4.42 4.42 0 8 0L50 0Z";
constexpr qreal MaskSize = 100;
// Both layers are 108 dp over a 72 dp icon: a quarter of the icon's side
// more on each side (AdaptiveIconDrawable.EXTRA_INSET_PERCENTAGE).
constexpr qreal LayerInset = 0.25;
constexpr qreal AdaptiveIconDp = 72;
constexpr qreal LegacyIconDp = 48;

// What a phone at xxxhdpi makes of one device pixel and of the other units,
// in dp (TypedValue.applyDimension).
constexpr qreal DevicePxPerDp = 4;

struct Attribute
{
    uint32_t id = 0;
    android::Res_value value{};
    int32_t string = -1; // the attribute's own string in its file's pool, read only when drawn
};

struct Element
{
    QString tag;                                     // empty for a name longer than any drawn tag
    const android::ResStringPool *strings = nullptr; // the pool of the file it comes from
    std::vector<Attribute> attributes;
    std::vector<Element> children;

    const Attribute *attribute(uint32_t id) const
    {
        for (const Attribute &attribute : attributes) {
            if (attribute.id == id)
                return &attribute;
        }
        return nullptr;
    }
};

// A drawable file that was read: its bytes stay while the icon is drawn, so that
// its elements' strings are taken from its pool only when they are drawn.
struct Document
{
    QByteArray bytes;
    android::ResXMLTree tree;
};

// No tag the drawing knows is longer; a longer one is never copied.
constexpr qsizetype MaxTagChars = 32;

// An attribute's value after references are followed.
struct Value
{
    uint8_t type = android::Res_value::TYPE_NULL;
    uint32_t data = 0;
    QString text;

    bool isNull() const { return type == android::Res_value::TYPE_NULL; }
    bool isColor() const
    {
        return type >= android::Res_value::TYPE_FIRST_COLOR_INT && type <= android::Res_value::TYPE_LAST_COLOR_INT;
    }
    bool isReference() const
    {
        return type == android::Res_value::TYPE_REFERENCE || type == android::Res_value::TYPE_DYNAMIC_REFERENCE;
    }
};

// TypedValue.complexToFloat: a 24-bit signed mantissa and one of four radixes.
qreal complexToFloat(uint32_t complex)
{
    static constexpr qreal RadixMultipliers[] = {1.0 / (1 << 8), 1.0 / (1 << 15), 1.0 / (1 << 23), 1.0 / (1ll << 31)};
    const auto mantissa = static_cast<int32_t>(complex & 0xffffff00u);
    return mantissa * RadixMultipliers[(complex >> 4) & 0x3];
}

bool isXmlEntry(const QString &name)
{
    return name.endsWith(u".xml", Qt::CaseInsensitive);
}

// A sweep gradient turns clockwise from three o'clock; Qt's conical one
// turns the other way, so its stops are mirrored.
QGradientStops sweepStops(const QGradientStops &stops)
{
    QGradientStops mirrored;
    for (auto it = stops.crbegin(); it != stops.crend(); ++it)
        mirrored.append({1 - it->first, it->second});
    return mirrored;
}

bool isFullyTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                return false;
        }
    }
    return true;
}

// How far from the canvas's centre a point of a path may lie, in device pixels
// (ten icons away; real icons keep their points within a few): a point farther
// out is moved in along the line from the centre, which turns a line or curve
// through it by no more than four degrees where it crosses the canvas. Qt's
// rasterizer and stroker take minutes over coordinates like 1e38, and their
// work grows with the size of what they stroke.
constexpr qreal MaxDevicePx = 1 << 11;
// Half the diagonal of the largest canvas here (an adaptive icon's layer): no
// pixel is farther from the centre.
constexpr qreal CanvasReachPx = DrawnIconPx * (1 + 2 * LayerInset) * std::numbers::sqrt2 / 2;
// The stroke width in device pixels times the elements of its path that Qt is
// given at most (a quarter of a second here): 4000 pixels for a path of 250
// elements, far more than any real icon's stroke at the length of its path.
constexpr qreal MaxStrokeWork = 1 << 20;
// What a bitmap is decoded at, at most, per side: the side of an adaptive
// icon's layer, the largest a drawable is drawn at here.
constexpr int MaxBitmapPx = int(DrawnIconPx * (1 + 2 * LayerInset));

// A path in device pixels, its far points moved in (MaxDevicePx), and how far
// its nearest point lies from the canvas's centre.
struct DevicePath
{
    QPainterPath path;
    qreal nearest = 0;
};

// Whether a device coordinate or width is one Skia holds: it computes in float,
// where a larger one is infinite, and draws nothing of a path or stroke that is.
bool fitsFloat(qreal value)
{
    return std::abs(value) <= std::numeric_limits<float>::max();
}

// Nothing when a point does not fit a float (fitsFloat).
std::optional<DevicePath> toDevice(const QPainterPath &path, const QTransform &transform)
{
    DevicePath out{transform.map(path), MaxDevicePx};
    const QPointF centre(DrawnIconPx / 2.0, DrawnIconPx / 2.0);
    for (int i = 0; i < out.path.elementCount(); ++i) {
        const QPainterPath::Element &e = out.path.elementAt(i);
        if (!fitsFloat(e.x) || !fitsFloat(e.y))
            return std::nullopt;
        const QPointF offset = QPointF(e.x, e.y) - centre;
        const qreal distance = std::hypot(offset.x(), offset.y());
        if (distance > MaxDevicePx) {
            const QPointF kept = centre + offset * (MaxDevicePx / distance);
            out.path.setElementPositionAt(i, kept.x(), kept.y());
        }
        out.nearest = std::min(out.nearest, distance);
    }
    return out;
}

// VectorDrawable's getMatrixScale: how a transform scales a stroke's width, the
// area of the unit square it maps over its longer side (0 for a degenerate one).
qreal strokeScale(const QTransform &t)
{
    const qreal scaleX = std::hypot(t.m11(), t.m12());
    const qreal scaleY = std::hypot(t.m21(), t.m22());
    const qreal longer = std::max(scaleX, scaleY);
    const qreal scale = longer > 0 ? std::abs(t.m11() * t.m22() - t.m12() * t.m21()) / longer : 0;
    return std::isfinite(scale) ? scale : 0;
}

// A pen of a width in device pixels around the path, clamped so that Qt's
// stroker (whose work grows with the width) sees nothing wider than can matter:
// once half the width passes the distance of the path's nearest point plus the
// canvas's reach, every pixel lies within it. A long path gets less: Qt's work
// grows with the width times the path's elements (MaxStrokeWork). The miter
// limit (a multiple of the width) is clamped so that no miter reaches farther.
QPen devicePen(const QBrush &brush, qreal width, qreal miterLimit, const DevicePath &path)
{
    const qreal widest =
        std::min(2 * (path.nearest + CanvasReachPx), MaxStrokeWork / std::max(1, path.path.elementCount()));
    const qreal kept = std::min(width, widest);
    QPen pen(brush, kept);
    pen.setMiterLimit(std::clamp(miterLimit, 0.0, widest / kept));
    return pen;
}

class Drawer
{
public:
    Drawer(const android::ResTable &table, const EntryReader &read) : m_table(table), m_read(read) { m_clock.start(); }

    QImage icon(const QString &entry);
    QString why() const { return m_why; }

private:
    bool fail(const QString &reason)
    {
        if (m_why.isEmpty())
            m_why = reason;
        return false;
    }
    bool failed() const { return !m_why.isEmpty(); }
    bool overTime();

    std::optional<Element> load(const QString &entry);
    QString copyText(const char16_t *text, size_t length);
    Value value(const Element &element, uint32_t id);
    qreal number(const Element &element, uint32_t id, qreal fallback);
    qreal dimension(const Element &element, uint32_t id, qreal fallback, qreal fractionOf);
    std::optional<QColor> color(const Value &value, int depth);
    std::optional<QColor> defaultColor(const Element &list, int depth);
    std::optional<QBrush> paint(const Value &value, int depth);
    std::optional<QBrush> gradient(const Element &element, int depth);

    QImage adaptive(const Element &root);
    bool drawAttribute(QPainter &painter, const QRectF &bounds, const Element &element, int depth);
    bool drawValue(QPainter &painter, const QRectF &bounds, const Value &value, int depth);
    bool drawElement(QPainter &painter, const QRectF &bounds, const Element &element, int depth);
    bool drawVector(QPainter &painter, const QRectF &bounds, const Element &vector, int depth);
    bool drawGroup(QPainter &painter, const Element &group, int depth);
    bool drawPath(QPainter &painter, const Element &path, int depth);
    std::optional<QPainterPath> pathOf(const Element &element);
    bool drawShape(QPainter &painter, const QRectF &bounds, const Element &shape, int depth);
    bool drawBitmap(QPainter &painter, const QRectF &bounds, const QString &entry);

    const android::ResTable &m_table;
    const EntryReader &m_read;
    QString m_why;
    QStringList m_open; // the files being drawn: one that comes again is a loop
    std::vector<std::unique_ptr<Document>> m_documents;
    QHash<QString, QImage> m_bitmaps; // each bitmap decoded once, by entry
    QElapsedTimer m_clock;
    int m_files = 0;
    int m_elements = 0;
    qint64 m_attributes = 0;
    qint64 m_xmlBytes = 0;
    qint64 m_pathChars = 0;
    qint64 m_textChars = 0;
    qint64 m_bitmapPixels = 0;
    qreal m_pxPerDp = DrawnIconPx / LegacyIconDp;
};

bool Drawer::overTime()
{
    if (m_clock.elapsed() <= MaxIconDrawingMs)
        return false;
    fail(u"the icon takes longer than %1 ms to draw"_s.arg(MaxIconDrawingMs));
    return true;
}

// Text is copied out of a file's string pool only when it is drawn, and no more of
// it per icon than MaxDrawableTextChars.
QString Drawer::copyText(const char16_t *text, size_t length)
{
    if (length > size_t(MaxDrawableTextChars - m_textChars)) {
        m_textChars = MaxDrawableTextChars;
        fail(u"the icon's attributes hold more than %1 characters of text"_s.arg(MaxDrawableTextChars));
        return {};
    }
    m_textChars += qint64(length);
    return QString::fromUtf16(text, static_cast<qsizetype>(length));
}

std::optional<Element> Drawer::load(const QString &entry)
{
    if (m_open.contains(entry)) {
        fail(u"%1 refers to itself"_s.arg(entry));
        return std::nullopt;
    }
    if (++m_files > MaxDrawableFiles) {
        fail(u"more than %1 drawable files"_s.arg(MaxDrawableFiles));
        return std::nullopt;
    }
    if (overTime())
        return std::nullopt;
    auto document = std::make_unique<Document>();
    QByteArray &bytes = document->bytes;
    if (m_read(entry, MaxDrawableXmlBytes - m_xmlBytes, &bytes) != EntryRead::Read) {
        fail(u"%1 cannot be read, or the icon's XML is larger than %2 bytes"_s.arg(
            entry, QString::number(MaxDrawableXmlBytes)));
        return std::nullopt;
    }
    m_xmlBytes += bytes.size();
    const qsizetype size = bytes.size();
    // The library reads a node's chunk header before it checks that the node fits: zeros
    // after the end make a node cut there damaged instead of a read past the buffer.
    bytes.append(QByteArray(sizeof(android::ResChunk_header), '\0'));
    android::ResXMLTree &tree = document->tree;
    // The library reads a document's sizes before it compares them with the buffer's.
    if (size < qsizetype(sizeof(android::ResXMLTree_header)) ||
        tree.setTo(bytes.constData(), static_cast<size_t>(size)) != android::NO_ERROR) {
        fail(u"%1 is no binary XML"_s.arg(entry));
        return std::nullopt;
    }
    const android::ResStringPool *strings = &tree.getStrings();
    std::vector<Element> open;
    std::optional<Element> root;
    for (;;) {
        const android::ResXMLParser::event_code_t code = tree.next();
        if (code == android::ResXMLParser::END_DOCUMENT)
            break;
        if (code == android::ResXMLParser::BAD_DOCUMENT) {
            fail(u"%1 is damaged"_s.arg(entry));
            return std::nullopt;
        }
        if (code == android::ResXMLParser::START_TAG) {
            if (open.size() >= size_t(MaxDrawableDepth) || ++m_elements > MaxDrawableElements) {
                fail(u"the icon's XML is nested or sized beyond the caps"_s);
                return std::nullopt;
            }
            Element element;
            element.strings = strings;
            size_t length = 0;
            const char16_t *name = tree.getElementName(&length);
            if (name && length <= size_t(MaxTagChars))
                element.tag = QString::fromUtf16(name, static_cast<qsizetype>(length));
            // A node may declare 65535 attributes that all lie on the same bytes.
            const size_t count = tree.getAttributeCount();
            m_attributes += qint64(count);
            if (m_attributes > MaxDrawableAttributes) {
                fail(u"the icon's XML holds more than %1 attributes"_s.arg(MaxDrawableAttributes));
                return std::nullopt;
            }
            for (size_t i = 0; i < count; ++i) {
                Attribute attribute;
                attribute.id = tree.getAttributeNameResID(i);
                if (attribute.id == 0 || tree.getAttributeValue(i, &attribute.value) < 0)
                    continue;
                if (attribute.value.dataType == android::Res_value::TYPE_STRING)
                    attribute.string = tree.getAttributeValueStringID(i);
                element.attributes.push_back(attribute);
            }
            open.push_back(std::move(element));
        } else if (code == android::ResXMLParser::END_TAG) {
            if (open.empty()) {
                fail(u"%1 is damaged"_s.arg(entry));
                return std::nullopt;
            }
            Element done = std::move(open.back());
            open.pop_back();
            if (!open.empty())
                open.back().children.push_back(std::move(done));
            else if (!root)
                root = std::move(done);
        }
    }
    if (!root || !open.empty()) {
        fail(u"%1 holds no whole element"_s.arg(entry));
        return std::nullopt;
    }
    m_documents.push_back(std::move(document));
    return root;
}

Value Drawer::value(const Element &element, uint32_t id)
{
    const Attribute *attribute = element.attribute(id);
    if (!attribute)
        return {};
    Value out{attribute->value.dataType, attribute->value.data, {}};
    if (out.type == android::Res_value::TYPE_STRING) {
        size_t length = 0;
        const char16_t *text = attribute->string >= 0 && element.strings
                                   ? element.strings->stringAt(size_t(attribute->string), &length)
                                   : nullptr;
        if (text)
            out.text = copyText(text, length);
        return out;
    }
    if (!out.isReference())
        return out;
    // @null: no value at all.
    if (out.data == 0)
        return {};
    // The library follows a bounded chain of references; one it cannot
    // resolve (the framework's, a missing one) stays a reference.
    android::Res_value resolved = attribute->value;
    const ssize_t block = m_table.resolveReference(&resolved, 0);
    if (block < 0 || resolved.dataType == android::Res_value::TYPE_REFERENCE ||
        resolved.dataType == android::Res_value::TYPE_DYNAMIC_REFERENCE)
        return {android::Res_value::TYPE_REFERENCE, resolved.data, {}};
    out = {resolved.dataType, resolved.data, {}};
    if (resolved.dataType == android::Res_value::TYPE_STRING) {
        size_t length = 0;
        if (const char16_t *text = m_table.valueToString(&resolved, static_cast<size_t>(block), nullptr, &length))
            out.text = copyText(text, length);
    }
    return out;
}

qreal Drawer::number(const Element &element, uint32_t id, qreal fallback)
{
    const Value v = value(element, id);
    qreal result = fallback;
    switch (v.type) {
    case android::Res_value::TYPE_FLOAT:
        result = std::bit_cast<float>(v.data);
        break;
    case android::Res_value::TYPE_INT_DEC:
    case android::Res_value::TYPE_INT_HEX:
        result = static_cast<int32_t>(v.data);
        break;
    case android::Res_value::TYPE_DIMENSION:
        result = dimension(element, id, fallback, 0);
        break;
    default:
        break;
    }
    return std::isfinite(result) ? result : fallback;
}

// A dimension in the canvas's pixels; a fraction is of fractionOf.
qreal Drawer::dimension(const Element &element, uint32_t id, qreal fallback, qreal fractionOf)
{
    const Value v = value(element, id);
    qreal result = fallback;
    if (v.type == android::Res_value::TYPE_FRACTION) {
        result = complexToFloat(v.data) * fractionOf;
    } else if (v.type == android::Res_value::TYPE_DIMENSION) {
        const qreal amount = complexToFloat(v.data);
        switch (v.data & android::Res_value::COMPLEX_UNIT_MASK) {
        case android::Res_value::COMPLEX_UNIT_PX:
            result = amount * m_pxPerDp / DevicePxPerDp;
            break;
        case android::Res_value::COMPLEX_UNIT_PT:
            result = amount * m_pxPerDp * 160 / 72;
            break;
        case android::Res_value::COMPLEX_UNIT_IN:
            result = amount * m_pxPerDp * 160;
            break;
        case android::Res_value::COMPLEX_UNIT_MM:
            result = amount * m_pxPerDp * 160 / 25.4;
            break;
        default: // dp and sp
            result = amount * m_pxPerDp;
            break;
        }
    } else if (v.type == android::Res_value::TYPE_FLOAT) {
        result = std::bit_cast<float>(v.data);
    }
    return std::isfinite(result) ? result : fallback;
}

std::optional<QColor> Drawer::color(const Value &v, int depth)
{
    if (v.isColor())
        return QColor::fromRgba(v.data);
    if (v.isReference()) {
        if (const auto known = frameworkColor(v.data))
            return QColor::fromRgba(*known);
        return std::nullopt;
    }
    if (v.type != android::Res_value::TYPE_STRING || !isXmlEntry(v.text))
        return std::nullopt;
    const auto brush = paint(v, depth);
    if (!brush || brush->style() != Qt::SolidPattern)
        return std::nullopt;
    return brush->color();
}

// A colour state list's default colour (ColorStateList.inflate): the last item
// without states, else the first item.
std::optional<QColor> Drawer::defaultColor(const Element &list, int depth)
{
    std::optional<QColor> chosen;
    bool first = true;
    for (const Element &item : list.children) {
        if (item.tag != "item"_L1)
            continue;
        std::optional<QColor> itemColor = color(value(item, ColorAttr), depth + 1);
        if (itemColor)
            itemColor->setAlphaF(itemColor->alphaF() * std::clamp(number(item, AlphaAttr, 1), 0.0, 1.0));
        const bool stateless = std::all_of(item.attributes.cbegin(), item.attributes.cend(),
                                           [](const Attribute &a) { return a.id == ColorAttr || a.id == AlphaAttr; });
        if (first || stateless)
            chosen = itemColor;
        first = false;
    }
    return chosen;
}

// A fill or stroke: a colour, a colour state list's default, or a gradient
// (GradientColor: a <gradient> in res/color, which aapt also makes of an
// inline one).
std::optional<QBrush> Drawer::paint(const Value &v, int depth)
{
    if (v.type != android::Res_value::TYPE_STRING || !isXmlEntry(v.text)) {
        if (const auto c = color(v, depth))
            return QBrush(*c);
        return std::nullopt;
    }
    if (depth > MaxDrawableDepth) {
        fail(u"colours are nested too deep"_s);
        return std::nullopt;
    }
    const auto root = load(v.text);
    if (!root)
        return std::nullopt;
    m_open.append(v.text);
    std::optional<QBrush> brush;
    if (root->tag == "gradient"_L1) {
        brush = gradient(*root, depth + 1);
    } else if (root->tag == "selector"_L1) {
        if (const auto c = defaultColor(*root, depth + 1))
            brush = QBrush(*c);
    }
    m_open.removeLast();
    return brush;
}

std::optional<QBrush> Drawer::gradient(const Element &element, int depth)
{
    QGradientStops stops;
    for (const Element &item : element.children) {
        if (item.tag != "item"_L1)
            continue;
        const auto c = color(value(item, ColorAttr), depth + 1);
        if (!c)
            return std::nullopt;
        stops.append({std::clamp(number(item, OffsetAttr, 0), 0.0, 1.0), *c});
    }
    if (stops.isEmpty()) {
        const auto start = color(value(element, StartColorAttr), depth + 1);
        const auto end = color(value(element, EndColorAttr), depth + 1);
        if (!start || !end)
            return std::nullopt;
        stops.append({0, *start});
        if (const auto center = color(value(element, CenterColorAttr), depth + 1))
            stops.append({0.5, *center});
        stops.append({1, *end});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const qreal centerX = number(element, CenterXAttr, 0);
    const qreal centerY = number(element, CenterYAttr, 0);
    QGradient result;
    switch (static_cast<int>(number(element, TypeAttr, 0))) {
    case 1: {
        const qreal radius = number(element, GradientRadiusAttr, 0);
        if (!(radius > 0))
            return std::nullopt;
        result = QRadialGradient(centerX, centerY, radius);
        result.setStops(stops);
        break;
    }
    case 2:
        result = QConicalGradient(centerX, centerY, 0);
        result.setStops(sweepStops(stops));
        break;
    default:
        result = QLinearGradient(number(element, StartXAttr, 0), number(element, StartYAttr, 0),
                                 number(element, EndXAttr, 0), number(element, EndYAttr, 0));
        result.setStops(stops);
        break;
    }
    switch (static_cast<int>(number(element, TileModeAttr, 0))) {
    case 1:
        result.setSpread(QGradient::RepeatSpread);
        break;
    case 2:
        result.setSpread(QGradient::ReflectSpread);
        break;
    default:
        result.setSpread(QGradient::PadSpread);
        break;
    }
    return QBrush(result);
}

QImage Drawer::icon(const QString &entry)
{
    const auto root = load(entry);
    if (!root)
        return {};
    m_open.append(entry);
    QImage image;
    if (root->tag == "adaptive-icon"_L1) {
        image = adaptive(*root);
    } else {
        image = QImage(DrawnIconPx, DrawnIconPx, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (!drawElement(painter, QRectF(image.rect()), *root, 0))
            return {};
    }
    // A part that failed on the way (a colour, a gradient) fails the icon: the
    // APK's own bitmap is better than an icon with a part missing.
    if (image.isNull() || failed())
        return {};
    if (isFullyTransparent(image)) {
        fail(u"nothing of the icon shows"_s);
        return {};
    }
    return image;
}

// AdaptiveIconDrawable.draw: the background, then the foreground, each over
// bounds grown by a quarter on every side, and the whole clipped with the mask.
QImage Drawer::adaptive(const Element &root)
{
    constexpr qreal side = DrawnIconPx;
    m_pxPerDp = side / AdaptiveIconDp;
    QImage layers(DrawnIconPx, DrawnIconPx, QImage::Format_ARGB32_Premultiplied);
    layers.fill(Qt::transparent);
    {
        QPainter painter(&layers);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF bounds(-side * LayerInset, -side * LayerInset, side * (1 + 2 * LayerInset),
                            side * (1 + 2 * LayerInset));
        for (const auto layer : {"background"_L1, "foreground"_L1}) {
            // Each layer is a drawable attribute or an element inside it; <monochrome> is never drawn.
            for (const Element &child : root.children) {
                if (child.tag == layer && !drawAttribute(painter, bounds, child, 1))
                    return {};
            }
        }
    }
    const auto mask = parsePathData(IconMask);
    if (!mask) {
        fail(u"the icon mask does not parse"_s);
        return {};
    }
    QImage icon(DrawnIconPx, DrawnIconPx, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(layers));
    painter.drawPath(QTransform::fromScale(side / MaskSize, side / MaskSize).map(*mask));
    return icon;
}

// The drawable an element names by android:drawable, else the element inside it.
bool Drawer::drawAttribute(QPainter &painter, const QRectF &bounds, const Element &element, int depth)
{
    if (element.attribute(DrawableAttr))
        return drawValue(painter, bounds, value(element, DrawableAttr), depth);
    if (!element.children.empty())
        return drawElement(painter, bounds, element.children.front(), depth);
    return fail(u"<%1> names no drawable"_s.arg(element.tag));
}

// A drawable a value refers to: a colour, an XML drawable or a bitmap.
bool Drawer::drawValue(QPainter &painter, const QRectF &bounds, const Value &v, int depth)
{
    if (depth > MaxDrawableDepth)
        return fail(u"drawables are nested too deep"_s);
    if (v.isColor() || v.isReference()) {
        const auto c = color(v, depth);
        if (!c)
            return fail(u"a drawable refers to a resource that is not at hand"_s);
        painter.fillRect(bounds, *c);
        return true;
    }
    if (v.type != android::Res_value::TYPE_STRING || v.text.isEmpty())
        return fail(u"a drawable attribute names no drawable"_s);
    if (!isXmlEntry(v.text))
        return drawBitmap(painter, bounds, v.text);
    const auto root = load(v.text);
    if (!root)
        return false;
    m_open.append(v.text);
    const bool drawn = drawElement(painter, bounds, *root, depth + 1);
    m_open.removeLast();
    return drawn;
}

bool Drawer::drawElement(QPainter &painter, const QRectF &bounds, const Element &element, int depth)
{
    if (depth > MaxDrawableDepth)
        return fail(u"drawables are nested too deep"_s);
    if (overTime())
        return false;
    const QString &tag = element.tag;
    if (tag == "vector"_L1)
        return drawVector(painter, bounds, element, depth);
    if (tag == "color"_L1) {
        const auto c = color(value(element, ColorAttr), depth);
        if (!c)
            return fail(u"<color> has no colour"_s);
        painter.fillRect(bounds, *c);
        return true;
    }
    if (tag == "shape"_L1)
        return drawShape(painter, bounds, element, depth);
    if (tag == "bitmap"_L1 || tag == "nine-patch"_L1) {
        const Value source = value(element, SrcAttr);
        if (source.type != android::Res_value::TYPE_STRING || isXmlEntry(source.text))
            return fail(u"<%1> names no bitmap"_s.arg(tag));
        return drawBitmap(painter, bounds, source.text);
    }
    if (tag == "inset"_L1) {
        // InsetDrawable: android:inset for every side unless a side has its own;
        // a fraction is of the bounds' width or height.
        const qreal all = dimension(element, InsetAttr, 0, bounds.width());
        const qreal allY = dimension(element, InsetAttr, 0, bounds.height());
        const QRectF inner = bounds.adjusted(dimension(element, InsetLeftAttr, all, bounds.width()),
                                             dimension(element, InsetTopAttr, allY, bounds.height()),
                                             -dimension(element, InsetRightAttr, all, bounds.width()),
                                             -dimension(element, InsetBottomAttr, allY, bounds.height()));
        if (!inner.isValid())
            return true; // nothing of it shows
        return drawAttribute(painter, inner, element, depth + 1);
    }
    if (tag == "layer-list"_L1) {
        for (const Element &item : element.children) {
            if (item.tag != "item"_L1)
                continue;
            const QRectF inner = bounds.adjusted(dimension(item, LeftAttr, 0, 0), dimension(item, TopAttr, 0, 0),
                                                 -dimension(item, RightAttr, 0, 0), -dimension(item, BottomAttr, 0, 0));
            if (inner.isValid() && !drawAttribute(painter, inner, item, depth + 1))
                return false;
        }
        return true;
    }
    if (tag == "animated-vector"_L1)
        return drawAttribute(painter, bounds, element, depth + 1);
    return fail(u"<%1> is not drawn"_s.arg(tag));
}

// A bitmap is read and decoded once per icon, at no more than the size it can be
// drawn at; its pixels are counted from its header before it is decoded.
bool Drawer::drawBitmap(QPainter &painter, const QRectF &bounds, const QString &entry)
{
    if (overTime())
        return false;
    auto known = m_bitmaps.constFind(entry);
    if (known == m_bitmaps.cend()) {
        if (++m_files > MaxDrawableFiles)
            return fail(u"more than %1 drawable files"_s.arg(MaxDrawableFiles));
        QByteArray bytes;
        if (m_read(entry, MaxIconEntryBytes, &bytes) != EntryRead::Read)
            return fail(u"%1 cannot be read"_s.arg(entry));
        const QSize size = bitmapSize(bytes);
        if (!size.isValid())
            return fail(u"%1 is no picture"_s.arg(entry));
        m_bitmapPixels += qint64(size.width()) * size.height();
        if (m_bitmapPixels > MaxDrawableBitmapPixels)
            return fail(u"the icon's bitmaps hold more than %1 pixels"_s.arg(MaxDrawableBitmapPixels));
        const QImage image = decodeBitmap(bytes, MaxBitmapPx);
        if (image.isNull())
            return fail(u"%1 is no picture"_s.arg(entry));
        known = m_bitmaps.insert(entry, image);
    }
    painter.drawImage(bounds, *known);
    return true;
}

// GradientDrawable: a rectangle (with round corners) or an oval, filled and
// stroked; lines and rings are not drawn.
bool Drawer::drawShape(QPainter &painter, const QRectF &bounds, const Element &shape, int depth)
{
    const int kind = static_cast<int>(number(shape, ShapeAttr, 0));
    if (kind != 0 && kind != 1)
        return fail(u"a <shape> other than a rectangle or oval is not drawn"_s);
    std::optional<QColor> fill;
    std::optional<std::pair<QColor, qreal>> stroke; // colour and width in device pixels
    qreal radius = 0;
    for (const Element &child : shape.children) {
        if (child.tag == "solid"_L1) {
            const Value v = value(child, ColorAttr);
            fill = color(v, depth + 1);
            if (!fill && !v.isNull())
                return fail(u"a <shape>'s colour cannot be resolved"_s);
        } else if (child.tag == "corners"_L1) {
            radius = std::max<qreal>(0, dimension(child, RadiusAttr, 0, 0));
        } else if (child.tag == "stroke"_L1) {
            const qreal width = dimension(child, ShapeStrokeWidthAttr, 0, 0);
            const Value v = value(child, ColorAttr);
            const auto c = color(v, depth + 1);
            if (!c && !v.isNull())
                return fail(u"a <shape>'s stroke colour cannot be resolved"_s);
            if (c && width > 0)
                stroke = {*c, width * strokeScale(painter.worldTransform())};
        }
    }
    QPainterPath path;
    if (kind == 1)
        path.addEllipse(bounds);
    else
        path.addRoundedRect(bounds, radius, radius);
    const auto device = toDevice(path, painter.worldTransform());
    if (!device)
        return true; // as Skia, nothing of a path that is not finite
    painter.save();
    painter.resetTransform();
    if (fill)
        painter.fillPath(device->path, *fill);
    if (stroke)
        painter.strokePath(device->path, devicePen(stroke->first, stroke->second, 4, *device));
    painter.restore();
    return true;
}

// VectorDrawable: the viewport scaled to the bounds and clipped to them; the
// vector's alpha and tint apply to all it draws.
bool Drawer::drawVector(QPainter &painter, const QRectF &bounds, const Element &vector, int depth)
{
    const qreal viewportWidth = number(vector, ViewportWidthAttr, 0);
    const qreal viewportHeight = number(vector, ViewportHeightAttr, 0);
    if (!(viewportWidth > 0 && viewportHeight > 0))
        return fail(u"<vector> needs a viewport width and height above 0"_s);
    if (!(dimension(vector, WidthAttr, 0, 0) > 0 && dimension(vector, HeightAttr, 0, 0) > 0))
        return fail(u"<vector> needs a width and height above 0"_s);
    const qreal alpha = std::clamp(number(vector, AlphaAttr, 1), 0.0, 1.0);
    const Value tintValue = value(vector, TintAttr);
    const std::optional<QColor> tint = color(tintValue, depth + 1);
    if (!tint && !tintValue.isNull())
        return fail(u"a <vector>'s tint cannot be resolved"_s);
    const auto drawInto = [&](QPainter &target) {
        target.save();
        target.translate(bounds.topLeft());
        target.scale(bounds.width() / viewportWidth, bounds.height() / viewportHeight);
        target.setClipRect(QRectF(0, 0, viewportWidth, viewportHeight), Qt::IntersectClip);
        const bool drawn = drawGroup(target, vector, depth + 1);
        target.restore();
        return drawn;
    };
    // Most vectors are opaque and untinted: drawn straight onto the icon.
    if (alpha == 1 && !tint)
        return drawInto(painter);

    QImage layer(painter.device()->width(), painter.device()->height(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter inner(&layer);
        inner.setRenderHints(painter.renderHints());
        inner.setTransform(painter.transform());
        if (!drawInto(inner))
            return false;
        if (tint) {
            // The default tint mode, SRC_IN: the tint where the vector drew.
            inner.resetTransform();
            inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
            inner.fillRect(layer.rect(), *tint);
        }
    }
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * alpha);
    painter.drawImage(0, 0, layer);
    painter.restore();
    return true;
}

// A <vector> or <group>'s children in order: a clip path clips the children
// after it within the same group (VectorDrawable's VGroup).
bool Drawer::drawGroup(QPainter &painter, const Element &group, int depth)
{
    if (depth > MaxDrawableDepth)
        return fail(u"groups are nested too deep"_s);
    painter.save();
    bool drawn = true;
    for (const Element &child : group.children) {
        if (overTime()) {
            drawn = false;
            break;
        }
        if (child.tag == "group"_L1) {
            // VGroup.updateLocalMatrix: about the pivot, scale, then rotate, then translate.
            const qreal pivotX = number(child, PivotXAttr, 0);
            const qreal pivotY = number(child, PivotYAttr, 0);
            QTransform local;
            local.translate(number(child, TranslateXAttr, 0) + pivotX, number(child, TranslateYAttr, 0) + pivotY);
            local.rotate(number(child, RotationAttr, 0));
            local.scale(number(child, ScaleXAttr, 1), number(child, ScaleYAttr, 1));
            local.translate(-pivotX, -pivotY);
            painter.save();
            painter.setTransform(local, true);
            drawn = drawGroup(painter, child, depth + 1);
            painter.restore();
        } else if (child.tag == "path"_L1) {
            drawn = drawPath(painter, child, depth + 1);
        } else if (child.tag == "clip-path"_L1) {
            const auto path = pathOf(child);
            drawn = path.has_value();
            if (drawn) {
                // In device pixels, as every path here; a path that is not finite clips all away.
                const QTransform transform = painter.worldTransform();
                const QPainterPath device = toDevice(*path, transform).value_or(DevicePath()).path;
                painter.resetTransform();
                painter.setClipPath(device, Qt::IntersectClip);
                painter.setWorldTransform(transform);
            }
        }
        if (!drawn)
            break;
    }
    painter.restore();
    return drawn;
}

std::optional<QPainterPath> Drawer::pathOf(const Element &element)
{
    const Value data = value(element, PathDataAttr);
    if (data.isNull())
        return QPainterPath();
    // Android refuses an empty text, and with it the whole drawable.
    if (data.type != android::Res_value::TYPE_STRING || data.text.isEmpty()) {
        fail(u"a pathData is no text"_s);
        return std::nullopt;
    }
    m_pathChars += data.text.size();
    if (m_pathChars > MaxDrawablePathChars) {
        fail(u"the icon's paths are longer than %1 characters"_s.arg(MaxDrawablePathChars));
        return std::nullopt;
    }
    QString error;
    auto path = parsePathData(data.text, &error);
    if (!path)
        fail(u"a pathData does not parse: %1"_s.arg(error));
    return path;
}

// The path is drawn in device pixels (toDevice), its stroke as wide as
// VectorDrawable makes it: strokeWidth times the transform's scale.
bool Drawer::drawPath(QPainter &painter, const Element &element, int depth)
{
    auto path = pathOf(element);
    if (!path)
        return false;
    // VectorDrawable's fillType: nonZero (0) or evenOdd (1).
    path->setFillRule(number(element, FillTypeAttr, 0) == 1 ? Qt::OddEvenFill : Qt::WindingFill);
    const Value fillValue = value(element, FillColorAttr);
    const auto fill = paint(fillValue, depth);
    if (!fill && !fillValue.isNull())
        return fail(u"a path's fill cannot be resolved"_s);
    const qreal width = number(element, StrokeWidthAttr, 0);
    std::optional<QBrush> stroke;
    if (width > 0) {
        const Value strokeValue = value(element, StrokeColorAttr);
        stroke = paint(strokeValue, depth);
        if (!stroke && !strokeValue.isNull())
            return fail(u"a path's stroke cannot be resolved"_s);
    }
    const QTransform transform = painter.worldTransform();
    const qreal scale = strokeScale(transform);
    const auto device = toDevice(*path, transform);
    // Android draws nothing when the group's scale is 0, and Skia nothing of a path that is not finite.
    if (!device || scale == 0)
        return true;
    painter.save();
    painter.resetTransform();
    const qreal opacity = painter.opacity();
    if (fill) {
        QBrush brush = *fill;
        brush.setTransform(brush.transform() * transform); // a gradient is in the path's own units
        painter.setOpacity(opacity * std::clamp(number(element, FillAlphaAttr, 1), 0.0, 1.0));
        painter.fillPath(device->path, brush);
    }
    if (stroke && fitsFloat(width * scale)) {
        static constexpr Qt::PenCapStyle Caps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
        static constexpr Qt::PenJoinStyle Joins[] = {Qt::MiterJoin, Qt::RoundJoin, Qt::BevelJoin};
        QBrush brush = *stroke;
        brush.setTransform(brush.transform() * transform);
        QPen pen = devicePen(brush, width * scale, number(element, StrokeMiterLimitAttr, 4), *device);
        pen.setCapStyle(Caps[std::clamp(static_cast<int>(number(element, StrokeLineCapAttr, 0)), 0, 2)]);
        pen.setJoinStyle(Joins[std::clamp(static_cast<int>(number(element, StrokeLineJoinAttr, 0)), 0, 2)]);
        painter.setOpacity(opacity * std::clamp(number(element, StrokeAlphaAttr, 1), 0.0, 1.0));
        painter.strokePath(device->path, pen);
    }
    painter.restore();
    return true;
}

} // namespace

QImage drawXmlIcon(const android::ResTable &table, const EntryReader &read, const QString &entry, QString *why)
{
    Drawer drawer(table, read);
    QImage image;
    try {
        image = drawer.icon(entry);
    } catch (const std::bad_alloc &) {
        // A worker draws icons: running out of memory costs this icon, never the program.
        if (why)
            *why = u"memory ran out while the icon was drawn"_s;
        return {};
    }
    if (image.isNull() && why)
        *why = drawer.why();
    return image;
}

} // namespace vestrel
