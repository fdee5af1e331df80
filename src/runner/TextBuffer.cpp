/*
 * Keeps one growing string behind a mutex that is held for a single operation, so several calls in
 * a row are not atomic together. Line breaks stay in the string and are interpreted only when
 * lines() splits it. That lets appendText() continue an open line, while appendEntry() closes it
 * first.
 */
#include "runner/TextBuffer.h"

namespace vestrel {

namespace {

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

void TextBuffer::appendText(QStringView text)
{
    QMutexLocker lock(&m_mutex);
    m_text.append(text);
}

void TextBuffer::appendEntry(QStringView text)
{
    QMutexLocker lock(&m_mutex);
    // A CR at the end (or in the entry) followed by the LF written next would
    // read back as one CR LF and lose a line, so CRs become LFs.
    if (!m_text.isEmpty() && m_text.back() != QLatin1Char('\n'))
        m_text.append(QLatin1Char('\n'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\r')) {
            m_text.append(text.at(i));
            continue;
        }
        m_text.append(QLatin1Char('\n'));
        // CR LF is one break, so its LF is skipped: "a\r\nb" is stored as a, LF, b.
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
    }
    m_text.append(QLatin1Char('\n'));
}

void TextBuffer::setText(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_text = text;
}

void TextBuffer::clear()
{
    QMutexLocker lock(&m_mutex);
    m_text.clear();
}

QString TextBuffer::text() const
{
    QMutexLocker lock(&m_mutex);
    return m_text;
}

QStringList TextBuffer::lines() const
{
    // text() takes the lock and returns a copy. Locking here too would deadlock, as QMutex is not
    // recursive.
    const QString whole = text();
    QStringList result;
    const qsizetype size = whole.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && !isLineBreak(whole.at(end)))
            ++end;
        result.append(whole.mid(start, qMin<qsizetype>(end - start, MaxLineLength)));
        if (end < size && whole.at(end) == QLatin1Char('\r') && end + 1 < size &&
            whole.at(end + 1) == QLatin1Char('\n'))
            ++end;
        // "a\n\nb" gives "a", "" and "b"; a break at the very end adds no empty line.
        start = end + 1;
    }
    return result;
}

bool TextBuffer::isEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_text.isEmpty();
}

} // namespace vestrel
