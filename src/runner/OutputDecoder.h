#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace vestrel {

// Turns a tool's output, read piece by piece, into text: one stateful UTF-8
// decoder per stream, so a character split between two reads stays whole.
// Zero bytes are dropped; the text around them is kept.
class OutputDecoder
{
public:
    QString decode(QByteArrayView bytes);
    // End of the stream: an unfinished character becomes U+FFFD.
    QString finish();

private:
    class Decoder : public QStringDecoder
    {
    public:
        Decoder() : QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom) {}
        bool midCharacter() const { return state.remainingChars != 0; }
        void reset() { resetState(); }
    };
    Decoder m_decoder;
};

} // namespace vestrel
