#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vestrel {

// Turns a tool's output, read piece by piece, into text. The text never
// depends on where the reads ended: an unfinished UTF-8 sequence at the end of
// a piece is held back and decoded together with the next piece. (A stateful
// QStringDecoder cannot be used for this: Qt 6.4 drops the byte that follows
// an invalid sequence split across two calls, a line feed included.)
// Zero bytes are dropped; the text around them is kept.
class OutputDecoder
{
public:
    QString decode(QByteArrayView bytes);
    // End of the stream: an unfinished character becomes U+FFFD.
    QString finish();

    // How many bytes at the end of bytes begin a UTF-8 sequence that the bytes
    // do not finish (0 to 3).
    static qsizetype unfinishedTail(QByteArrayView bytes);

private:
    static QString decodeWhole(QByteArrayView bytes);

    QByteArray m_pending;
};

// The last line of a tool's output that holds more than blanks, trimmed; empty
// when there is none. Tools print why they failed last.
QString lastOutputLine(const QString &output);

} // namespace vestrel
