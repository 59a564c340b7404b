// The editor's line-ending model: what a file's bytes are detected as, and what a save writes back.

#include "utils/editor/line_endings.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

struct DetectCase {
    const char *bytes;
    LineEnding detected;
    const char *text;
};

TEST(LineEndingsTest, DetectsTheFirstKindInItsOrderAndKeepsNewlinesInTheText) {
    const DetectCase cases[] = {
        {"a\r\nb\r\n", LineEnding::crlf, "a\nb\n"},
        {"a\r\nb\nc", LineEnding::crlf, "a\nb\nc"},   // mixed: CRLF wins
        {"a\rb\rc\r", LineEnding::cr, "a\nb\nc\n"},
        {"a\nb\rc", LineEnding::cr, "a\nb\nc"},        // a lone CR beats LF
        {"a\nb\n", LineEnding::lf, "a\nb\n"},
        {"no break", LineEnding::lf, "no break"},
        {"", LineEnding::lf, ""},
    };
    for (const DetectCase &c : cases) {
        const SftpEditorState state = SftpEditorState::fromBytes(QByteArray(c.bytes));
        EXPECT_EQ(state.lineEnding, c.detected) << c.bytes;
        EXPECT_EQ(state.text, QString::fromLatin1(c.text)) << c.bytes;
        EXPECT_FALSE(state.hadUndecodableBytes);
    }
}

TEST(LineEndingsTest, SavesWithTheChosenEndingThroughout) {
    const SftpEditorState mixed = SftpEditorState::fromBytes("one\r\ntwo\nthree\r\n");
    EXPECT_EQ(SftpEditorState::bytesFor(mixed.text, mixed.lineEnding), QByteArray("one\r\ntwo\r\nthree\r\n"));
    EXPECT_EQ(SftpEditorState::bytesFor(mixed.text, LineEnding::lf), QByteArray("one\ntwo\nthree\n"));
    EXPECT_EQ(SftpEditorState::bytesFor(QStringLiteral("a\nb"), LineEnding::cr), QByteArray("a\rb"));
    // No final line break is added where there was none.
    EXPECT_EQ(SftpEditorState::bytesFor(QStringLiteral("last"), LineEnding::crlf), QByteArray("last"));
    EXPECT_EQ(normalize(QStringLiteral("a\r\nb\rc\n"), LineEnding::lf), QStringLiteral("a\nb\nc\n"));
}

TEST(LineEndingsTest, LabelsInTheOfferedOrder) {
    QStringList labels;
    for (LineEnding e : kLineEndings) labels << lineEndingLabel(e);
    EXPECT_EQ(labels, QStringList({"LF", "CRLF", "CR"}));
}

TEST(LineEndingsTest, MalformedUtf8BecomesReplacementCharactersAndIsReported) {
    const SftpEditorState latin1 = SftpEditorState::fromBytes(QByteArray("caf\xe9\n"));
    EXPECT_TRUE(latin1.hadUndecodableBytes);
    EXPECT_EQ(latin1.text, QStringLiteral("caf\uFFFD\n"));
    const SftpEditorState utf8 = SftpEditorState::fromBytes(QByteArray("caf\xc3\xa9\n"));
    EXPECT_FALSE(utf8.hadUndecodableBytes);
    EXPECT_EQ(utf8.text, QStringLiteral("caf\u00e9\n"));
}

}  // namespace
}  // namespace qo
