/*
 * Decodes UTF-8 that arrives in pieces cut at arbitrary bytes. decode() puts the bytes held back
 * in m_pending before the new piece, cuts an unfinished end off again and decodes the rest in one
 * stateless step. Pieces must therefore come in stream order, and finish() must follow the last
 * one or its held-back bytes are lost. lastOutputLine() works on decoded text and shares no state
 * with the class.
 */
#include "runner/OutputDecoder.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace vestrel {

qsizetype OutputDecoder::unfinishedTail(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype k = 1; k <= std::min<qsizetype>(3, n); ++k) {
        const auto b = static_cast<uchar>(bytes[n - k]);
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: its lead byte lies further back
        // E2 82 at the end stops at E2 with k = 2 and needed = 3, so 2 bytes are held back; E2 82
        // AC gives k = 3 and returns 0. A byte that can start no valid sequence, such as C0 or F5,
        // counts as 1 and goes to the decoder at once.
        const qsizetype needed = b >= 0xF0 && b <= 0xF4   ? 4
                                 : b >= 0xE0 && b <= 0xEF ? 3
                                 : b >= 0xC2 && b <= 0xDF ? 2
                                                          : 1;
        return needed > k ? k : 0;
    }
    return 0;
}

// Without ConvertInitialBom a piece that happens to begin with EF BB BF would lose that character,
// and the text would depend on where the reads ended.
QString OutputDecoder::decodeWhole(QByteArrayView bytes)
{
    // Stateless: the bytes given end on a sequence boundary.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    text.remove(QChar(u'\0'));
    return text;
}

QString OutputDecoder::decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    QByteArray joined;
    if (!m_pending.isEmpty()) {
        joined = m_pending;
        joined.append(bytes);
        bytes = joined;
    }
    const qsizetype keep = unfinishedTail(bytes);
    const QByteArrayView complete = bytes.first(bytes.size() - keep);
    // A copy is needed here: the view points into the local joined or into the caller's bytes,
    // which need not outlive this call.
    QByteArray rest = bytes.last(keep).toByteArray();
    m_pending = std::move(rest);
    return decodeWhole(complete);
}

QString OutputDecoder::finish()
{
    if (m_pending.isEmpty())
        return {};
    const QString text = decodeWhole(m_pending);
    m_pending.clear();
    return text;
}

QString lastOutputLine(const QString &output)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    const QStringList lines = output.split(lineBreaks, Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (!line.isEmpty())
            return line;
    }
    return {};
}

} // namespace vestrel
