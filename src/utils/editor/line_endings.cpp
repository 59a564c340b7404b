#include "utils/editor/line_endings.h"

#include <QStringDecoder>

namespace qo {

QString lineEndingLabel(LineEnding ending) {
    switch (ending) {
    case LineEnding::lf: return QStringLiteral("LF");
    case LineEnding::crlf: return QStringLiteral("CRLF");
    case LineEnding::cr: return QStringLiteral("CR");
    }
    return {};
}

QString lineEndingSequence(LineEnding ending) {
    switch (ending) {
    case LineEnding::lf: return QStringLiteral("\n");
    case LineEnding::crlf: return QStringLiteral("\r\n");
    case LineEnding::cr: return QStringLiteral("\r");
    }
    return {};
}

LineEnding detectLineEnding(const QString &text) {
    if (text.contains(QLatin1String("\r\n"))) return LineEnding::crlf;
    if (text.contains(QLatin1Char('\r'))) return LineEnding::cr;
    return LineEnding::lf;
}

QString normalize(const QString &text, LineEnding ending) {
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (ending != LineEnding::lf) out.replace(QLatin1Char('\n'), lineEndingSequence(ending));
    return out;
}

SftpEditorState SftpEditorState::fromBytes(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    SftpEditorState state = fromText(text);
    state.hadUndecodableBytes = decoder.hasError();
    return state;
}

SftpEditorState SftpEditorState::fromText(const QString &text) {
    SftpEditorState state;
    state.lineEnding = detectLineEnding(text);
    state.text = normalize(text, LineEnding::lf);
    return state;
}

QByteArray SftpEditorState::bytesFor(const QString &text, LineEnding ending) {
    return normalize(text, ending).toUtf8();
}

}  // namespace qo
