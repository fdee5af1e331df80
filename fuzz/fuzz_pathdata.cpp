// libFuzzer harness for parsePathData (README: "Fuzzing"): whatever the text, it answers a
// path or nothing; it never crashes, hangs or allocates without bound, and a path it answers
// has only finite points.
//
// Input: the pathData text as UTF-8.

#include "apk/PathData.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Past the cap the text is refused unread; a little beyond it still tries that.
    if (size > size_t(vestrel::MaxPathDataChars) * 4 + 16)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QPainterPath> path = vestrel::parsePathData(text);
    if (!path)
        return 0;
    for (int i = 0; i < path->elementCount(); ++i) {
        const QPainterPath::Element element = path->elementAt(i);
        if (!std::isfinite(element.x) || !std::isfinite(element.y))
            abort();
    }
    if (path->elementCount() > 3 * vestrel::MaxPathSegments + 1)
        abort();
    return 0;
}
