#include "runner/OutputDecoder.h"

namespace vestrel {

QString OutputDecoder::decode(QByteArrayView bytes)
{
    QString text = m_decoder.decode(bytes);
    text.remove(QChar(u'\0'));
    return text;
}

QString OutputDecoder::finish()
{
    if (!m_decoder.midCharacter())
        return {};
    m_decoder.reset();
    return QString(QChar::ReplacementCharacter);
}

} // namespace vestrel
