#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qo {

// Decodes UTF-8 that arrives in chunks, as terminal output does: a character split across chunks is
// joined, malformed bytes become U+FFFD, and nothing is ever refused.
class Utf8StreamDecoder {
public:
    // The text of the chunk; the bytes of a character it leaves unfinished wait for the next one.
    QString decode(QByteArrayView chunk);
    // Whatever is left unfinished at the end of the stream (U+FFFD for each such piece, or nothing).
    QString finish();

private:
    QByteArray m_carry;
};

}  // namespace qo
