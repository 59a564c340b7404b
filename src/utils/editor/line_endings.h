#pragma once

// The line-ending model of the remote text editor: a file's bytes become text with "\n" line
// breaks plus the ending the file used, and a text goes back to bytes with a chosen ending.
//
//   SftpEditorState state = SftpEditorState::fromBytes(bytes);   // text + detected ending
//   ... edit state.text ...
//   QByteArray out = SftpEditorState::bytesFor(edited, LineEnding::crlf);

#include <QByteArray>
#include <QString>

#include <array>

namespace qo {

enum class LineEnding { lf, crlf, cr };

// The endings in the order the editor offers them.
inline constexpr std::array<LineEnding, 3> kLineEndings{LineEnding::lf, LineEnding::crlf, LineEnding::cr};

// "LF", "CRLF", "CR".
QString lineEndingLabel(LineEnding ending);
// The characters the ending writes.
QString lineEndingSequence(LineEnding ending);

// crlf when a "\r\n" appears anywhere, else cr when a lone "\r" does, else lf. A file with mixed
// endings is thus saved throughout with the first kind this order finds.
LineEnding detectLineEnding(const QString &text);

// Every "\r\n", then every remaining "\r", becomes "\n"; for crlf and cr every "\n" then becomes the
// ending's sequence.
QString normalize(const QString &text, LineEnding ending);

struct SftpEditorState {
    // The text with "\n" line breaks.
    QString text;
    LineEnding lineEnding = LineEnding::lf;
    // Decoding had to replace malformed UTF-8 by U+FFFD: saving would not give the file back.
    bool hadUndecodableBytes = false;

    // Decodes UTF-8, replacing each malformed sequence by U+FFFD instead of failing.
    static SftpEditorState fromBytes(const QByteArray &bytes);
    static SftpEditorState fromText(const QString &text);
    // The UTF-8 bytes of the text with the given ending.
    static QByteArray bytesFor(const QString &text, LineEnding ending);
};

}  // namespace qo
