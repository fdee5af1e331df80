#include "apk/PathData.h"

#include <QByteArray>
#include <QPointF>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <system_error>

// The text is read the way Android's own parser (hwui PathParser and VectorDrawableUtils)
// reads it: a command is any ASCII letter but e and E, and the text up to the next one
// holds its numbers; numbers part at spaces and commas, at a minus sign that follows no
// exponent and at a second decimal point; each piece is read as strtof reads a prefix, the
// rest of the piece ignored; numbers after Z are ignored; a command without numbers does
// nothing. Where Android reads past a command's numbers (a count that is no whole number of
// groups) or fails on its own input (an arc's zero radius), this reader refuses the text or
// follows the SVG 1.1 implementation notes (appendix F.6). Skia draws nothing of a path with
// a point that is not finite, so such a path is refused too.

namespace vestrel {

namespace {

bool isCommandLetter(char c)
{
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c != 'e' && c != 'E';
}

// Android parts numbers at ' ' and ','; the other white space of an XML text is taken the same way.
bool isSeparator(char c)
{
    return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// How many numbers one use of the command takes; -1 for a letter that is no command.
int groupSize(char command)
{
    switch (command) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'T':
    case 't':
        return 2;
    case 'H':
    case 'h':
    case 'V':
    case 'v':
        return 1;
    case 'C':
    case 'c':
        return 6;
    case 'S':
    case 's':
    case 'Q':
    case 'q':
        return 4;
    case 'A':
    case 'a':
        return 7;
    case 'Z':
    case 'z':
        return 0;
    default:
        return -1;
    }
}

// Whether a number too large or too small for a float is on the large side: the power of ten
// of its first significant digit, the exponent saturated.
bool overflows(const char *begin, const char *end)
{
    const char *p = begin;
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    long long power = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; p != end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seenPoint = true;
        } else if (!seenDigit && *p == '0') {
            if (seenPoint)
                --power;
        } else if (!seenDigit) {
            seenDigit = true;
            if (seenPoint)
                --power;
        } else if (!seenPoint) {
            ++power;
        }
    }
    long long exponent = 0;
    if (p != end) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        for (; p != end && exponent < 1000000; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    return power + exponent >= 0;
}

enum class Number { Read, Malformed, OutOfRange };

// The number at the start of [begin, end) as strtof reads it (a sign, digits with one point,
// an exponent); the characters after it are ignored, as Android ignores them. A number too
// small for a float is zero.
Number readNumber(const char *begin, const char *end, float *value)
{
    // from_chars takes no plus sign; strtof takes one sign, either.
    const char *p = begin + (*begin == '+');
    if (p == end || !((*p == '-' && p == begin) || *p == '.' || (*p >= '0' && *p <= '9')))
        return Number::Malformed;
    const auto [stop, ec] = std::from_chars(p, end, *value);
    if (ec == std::errc::invalid_argument)
        return Number::Malformed;
    if (ec == std::errc::result_out_of_range) {
        if (overflows(p, stop))
            return Number::OutOfRange;
        *value = 0;
    }
    return Number::Read;
}

class PathBuilder
{
public:
    QPainterPath path;
    QString error;

    // One use of `command` with its numbers; `first` for the first in the command's run.
    bool add(char command, const float *n, bool first)
    {
        switch (command) {
        case 'M':
        case 'm': {
            const float x = command == 'M' ? n[0] : m_x + n[0];
            const float y = command == 'M' ? n[1] : m_y + n[1];
            // Pairs after the first are lines.
            if (!first)
                return lineTo(x, y);
            if (!count(1) || !finite({x, y}))
                return false;
            path.moveTo(x, y);
            m_reopen = false;
            m_x = m_startX = x;
            m_y = m_startY = y;
            return true;
        }
        case 'L':
            return lineTo(n[0], n[1]);
        case 'l':
            return lineTo(m_x + n[0], m_y + n[1]);
        case 'H':
            return lineTo(n[0], m_y);
        case 'h':
            return lineTo(m_x + n[0], m_y);
        case 'V':
            return lineTo(m_x, n[0]);
        case 'v':
            return lineTo(m_x, m_y + n[0]);
        case 'C':
            return cubicTo(n[0], n[1], n[2], n[3], n[4], n[5]);
        case 'c':
            return cubicTo(m_x + n[0], m_y + n[1], m_x + n[2], m_y + n[3], m_x + n[4], m_y + n[5]);
        case 'S':
        case 's': {
            const bool afterCubic = isOneOf(m_previous, "CcSs");
            const float x1 = afterCubic ? 2 * m_x - m_ctrlX : m_x;
            const float y1 = afterCubic ? 2 * m_y - m_ctrlY : m_y;
            if (command == 'S')
                return cubicTo(x1, y1, n[0], n[1], n[2], n[3]);
            return cubicTo(x1, y1, m_x + n[0], m_y + n[1], m_x + n[2], m_y + n[3]);
        }
        case 'Q':
            return quadTo(n[0], n[1], n[2], n[3]);
        case 'q':
            return quadTo(m_x + n[0], m_y + n[1], m_x + n[2], m_y + n[3]);
        case 'T':
        case 't': {
            const bool afterQuad = isOneOf(m_previous, "QqTt");
            const float x1 = afterQuad ? 2 * m_x - m_ctrlX : m_x;
            const float y1 = afterQuad ? 2 * m_y - m_ctrlY : m_y;
            if (command == 'T')
                return quadTo(x1, y1, n[0], n[1]);
            return quadTo(x1, y1, m_x + n[0], m_y + n[1]);
        }
        case 'A':
            return arcTo(n[0], n[1], n[2], n[3] != 0, n[4] != 0, n[5], n[6]);
        case 'a':
            return arcTo(n[0], n[1], n[2], n[3] != 0, n[4] != 0, m_x + n[5], m_y + n[6]);
        default:
            return false;
        }
    }

    // Z: the pen goes back to the subpath's start, where relative commands continue.
    bool close()
    {
        if (!count(1))
            return false;
        path.closeSubpath();
        m_x = m_ctrlX = m_startX;
        m_y = m_ctrlY = m_startY;
        m_reopen = true;
        return true;
    }

    // A command without numbers still counts, and S and T look back at it.
    bool endCommand(char command, bool empty)
    {
        m_previous = command;
        return !empty || count(1);
    }

    void setPosition(qsizetype at) { m_at = at; }
    void setPrevious(char command) { m_previous = command; }

private:
    static bool isOneOf(char c, const char *set)
    {
        for (; *set; ++set) {
            if (c == *set)
                return true;
        }
        return false;
    }

    bool count(int pieces)
    {
        if (m_segments > MaxPathSegments - pieces) {
            error = QStringLiteral("the path has more than %1 segments").arg(MaxPathSegments);
            return false;
        }
        m_segments += pieces;
        return true;
    }

    bool finite(std::initializer_list<double> values)
    {
        for (double v : values) {
            // Skia holds floats: beyond their range a point is no longer finite.
            if (!std::isfinite(v) || std::abs(v) > std::numeric_limits<float>::max()) {
                error = QStringLiteral("a point of the command at character %1 is not finite").arg(m_at);
                return false;
            }
        }
        return true;
    }

    // After Z the next piece starts a subpath at the closed one's start.
    void reopen()
    {
        if (m_reopen)
            path.moveTo(m_x, m_y);
        m_reopen = false;
    }

    bool lineTo(float x, float y)
    {
        if (!count(1) || !finite({x, y}))
            return false;
        reopen();
        path.lineTo(x, y);
        m_x = x;
        m_y = y;
        return true;
    }

    bool cubicTo(float x1, float y1, float x2, float y2, float x, float y)
    {
        if (!count(1) || !finite({x1, y1, x2, y2, x, y}))
            return false;
        reopen();
        path.cubicTo(x1, y1, x2, y2, x, y);
        m_ctrlX = x2;
        m_ctrlY = y2;
        m_x = x;
        m_y = y;
        return true;
    }

    bool quadTo(float x1, float y1, float x, float y)
    {
        if (!count(1) || !finite({x1, y1, x, y}))
            return false;
        reopen();
        path.quadTo(x1, y1, x, y);
        m_ctrlX = x1;
        m_ctrlY = y1;
        m_x = x;
        m_y = y;
        return true;
    }

    // An elliptical arc from the pen to (x, y) as cubic Béziers, by the endpoint to centre
    // conversion of SVG 1.1 appendix F.6.5, radii scaled up when too small (F.6.6).
    bool arcTo(float rx, float ry, float rotation, bool large, bool sweep, float x, float y)
    {
        const double x0 = m_x;
        const double y0 = m_y;
        m_ctrlX = x;
        m_ctrlY = y;
        // The same end point: no arc (F.6.2, and Android draws none).
        if (x0 == x && y0 == y)
            return count(1) && finite({x, y});
        // A zero radius is a straight line (F.6.2).
        if (rx == 0 || ry == 0)
            return lineTo(x, y);
        // Android works with the signed radii, so one negative radius mirrors the ellipse
        // and turns the arc the other way; two turn it half round, which changes nothing.
        if ((rx < 0) != (ry < 0))
            sweep = !sweep;
        double a = std::abs(double(rx));
        double b = std::abs(double(ry));
        const double phi = double(rotation) * std::numbers::pi / 180;
        const double cosPhi = std::cos(phi);
        const double sinPhi = std::sin(phi);
        // F.6.5.1: the start point in the ellipse's axes, relative to the chord's middle.
        const double hx = (x0 - x) / 2;
        const double hy = (y0 - y) / 2;
        const double px = cosPhi * hx + sinPhi * hy;
        const double py = -sinPhi * hx + cosPhi * hy;
        // F.6.6.2-3: radii too small to reach the end point grow until they just do.
        const double lambda = (px * px) / (a * a) + (py * py) / (b * b);
        if (lambda > 1) {
            a *= std::sqrt(lambda);
            b *= std::sqrt(lambda);
        }
        // F.6.5.2: the centre in the ellipse's axes.
        const double aa = a * a;
        const double bb = b * b;
        const double den = aa * py * py + bb * px * px;
        double root = std::sqrt(std::max(0.0, (aa * bb - den) / den));
        if (large == sweep)
            root = -root;
        const double qx = root * a * py / b;
        const double qy = -root * b * px / a;
        // F.6.5.3: the centre.
        const double cx = cosPhi * qx - sinPhi * qy + (x0 + x) / 2;
        const double cy = sinPhi * qx + cosPhi * qy + (y0 + y) / 2;
        // F.6.5.5-6: the start angle and the sweep on the unit circle.
        const double ux = (px - qx) / a;
        const double uy = (py - qy) / b;
        const double vx = (-px - qx) / a;
        const double vy = (-py - qy) / b;
        const double theta = std::atan2(uy, ux);
        double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        if (!sweep && delta > 0)
            delta -= 2 * std::numbers::pi;
        else if (sweep && delta < 0)
            delta += 2 * std::numbers::pi;
        if (!finite({delta}))
            return false;
        // Pieces of at most a quarter of a right angle stay within a few millionths of the radius.
        const int pieces = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 4) - 1e-9)));
        if (!count(pieces))
            return false;
        reopen();
        const double step = delta / pieces;
        // A curve from angle t to t + step has its control points along the tangents at
        // a distance of 4/3 tan(step / 4) of the tangent's length.
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        auto pointAt = [&](double t) {
            const double ex = a * std::cos(t);
            const double ey = b * std::sin(t);
            return QPointF(cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey);
        };
        auto tangentAt = [&](double t) {
            const double dx = -a * std::sin(t);
            const double dy = b * std::cos(t);
            return QPointF(cosPhi * dx - sinPhi * dy, sinPhi * dx + cosPhi * dy);
        };
        QPointF from(x0, y0);
        for (int i = 1; i <= pieces; ++i) {
            const double t1 = theta + step * (i - 1);
            const double t2 = theta + step * i;
            const QPointF to = i == pieces ? QPointF(x, y) : pointAt(t2);
            const QPointF c1 = from + k * tangentAt(t1);
            const QPointF c2 = to - k * tangentAt(t2);
            if (!finite({c1.x(), c1.y(), c2.x(), c2.y(), to.x(), to.y()}))
                return false;
            path.cubicTo(c1, c2, to);
            from = to;
        }
        m_x = x;
        m_y = y;
        return true;
    }

    float m_x = 0;
    float m_y = 0;
    float m_startX = 0;
    float m_startY = 0;
    float m_ctrlX = 0;
    float m_ctrlY = 0;
    // Android starts as if after an M.
    char m_previous = 'm';
    bool m_reopen = false;
    int m_segments = 0;
    qsizetype m_at = 0;
};

std::optional<QPainterPath> fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<QPainterPath> parsePathData(QStringView data, QString *error)
{
    if (data.size() > MaxPathDataChars)
        return fail(error, QStringLiteral("the text is longer than %1 characters").arg(MaxPathDataChars));
    // One byte a character (beyond Latin-1 a '?', neither letter nor digit): positions stay.
    const QByteArray text = data.toLatin1();
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    const char *p = begin;
    while (p != end && isSeparator(*p) && *p != ',')
        ++p;
    if (p == end)
        return QPainterPath();

    PathBuilder builder;
    // Android's fillType is nonZero unless the drawable says evenOdd.
    builder.path.setFillRule(Qt::WindingFill);
    auto at = [&](const char *c) { return QString::number(c - begin); };
    while (p != end) {
        const char command = *p;
        const int size = groupSize(command);
        if (size < 0)
            return fail(error,
                        QStringLiteral("character %1 ('%2') is no path command").arg(at(p), data.mid(p - begin, 1)));
        builder.setPosition(p - begin);
        const char *area = p + 1;
        const char *next = area;
        while (next != end && !isCommandLetter(*next))
            ++next;
        if (size == 0) {
            // Android ignores whatever follows Z up to the next command.
            if (!builder.close())
                return fail(error, builder.error);
            builder.setPrevious(command);
            p = next;
            continue;
        }
        float numbers[7];
        int filled = 0;
        bool first = true;
        const char *token = area;
        while (token < next) {
            // A piece ends at a separator, at a minus sign that does not follow an exponent
            // and at a second point; the last two begin the next piece.
            const char *stop = token;
            bool keep = false;
            bool point = false;
            for (; stop != next; ++stop) {
                const char c = *stop;
                if (isSeparator(c))
                    break;
                if (c == '-' && stop != token && stop[-1] != 'e' && stop[-1] != 'E') {
                    keep = true;
                    break;
                }
                if (c == '.') {
                    if (point) {
                        keep = true;
                        break;
                    }
                    point = true;
                }
            }
            if (stop != token) {
                switch (readNumber(token, stop, &numbers[filled])) {
                case Number::Malformed:
                    return fail(error, QStringLiteral("no number at character %1").arg(at(token)));
                case Number::OutOfRange:
                    return fail(error, QStringLiteral("the number at character %1 is out of range").arg(at(token)));
                case Number::Read:
                    break;
                }
                if (++filled == size) {
                    if (!builder.add(command, numbers, first))
                        return fail(error, builder.error);
                    builder.setPrevious(command);
                    first = false;
                    filled = 0;
                }
            }
            token = keep ? stop : stop + 1;
        }
        if (filled != 0) {
            return fail(error, QStringLiteral("command '%1' at character %2 needs its numbers in groups of %3")
                                   .arg(data.mid(p - begin, 1), at(p), QString::number(size)));
        }
        if (!builder.endCommand(command, first))
            return fail(error, builder.error);
        p = next;
    }
    return std::move(builder.path);
}

} // namespace vestrel
