#pragma once

#include "platform/terminal/osc_parsers.h"
#include "platform/terminal/terminal_types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qo {

// Reads the byte stream a remote program writes to the terminal, in front of libvterm.
//
// libvterm 0.1.4 is fragile with some input: it cuts string sequences split across writes at 64
// bytes, prints APC/PM/SOS strings as text, crashes on a control sequence with more than 16
// parameters, hangs on REP after a zero-width character, and keeps a half UTF-8 sequence when the
// next write starts with ASCII. The scanner therefore:
//  - decodes UTF-8 leniently (a bad sequence becomes U+FFFD, a sequence split across writes is joined,
//    C1 controls encoded as UTF-8 are dropped), so libvterm only ever sees valid UTF-8;
//  - hands libvterm only complete, well-formed escape and control sequences, each whole (a sequence
//    split across writes is held back until it is complete) and drops malformed ones;
//  - takes OSC strings itself and hands them over whole however the bytes are split;
//  - starts a new write where libvterm would read text differently within one write (ASCII after
//    UTF-8 skips the line-drawing set, a combining mark after the last column is placed alone), so
//    that the screen does not depend on how the stream was split;
//  - tracks the modes libvterm keeps to itself that the program needs: mouse tracking and report
//    encoding, and what decides whether printable ASCII may bypass libvterm (character sets, insert
//    mode, protected cells, left/right margins);
//  - leaves out double-width and double-height lines, which the screen does not show.
class TerminalOutputScanner {
public:
    // Sequences that need the receiver's judgement or follow-up.
    enum class Special {
        // CSI Ps b (repeat the last character): forward only when libvterm has a last glyph with a width.
        repeat,
        // ESC 8 (restore cursor): libvterm does not clamp the restored position to the current size.
        restoreCursor,
        // CSI 3 J: erase the scroll-back.
        clearScrollback,
        // An SGR that sets the faint attribute (libvterm 0.1.4 ignores it); dimOn tells the result.
        sgrFaint,
        // ESC c (full reset).
        hardReset,
    };

    class Sink {
    public:
        virtual ~Sink() = default;
        // Bytes for libvterm: valid UTF-8 text, controls and complete sequences. endsInText: the last
        // of them is a printable character (not a control or part of a sequence).
        virtual void forward(const char *data, std::size_t len, bool endsInText) = 0;
        // Printable ASCII that prints as itself at the cursor (no character-set translation, no insert
        // mode, nothing exotic): the receiver may place these cells itself or forward them.
        virtual void printableRun(const char *data, std::size_t len) = 0;
        // A whole OSC string without ESC ] and its terminator.
        virtual void osc(std::string_view payload) = 0;
        // A complete sequence that needs judgement; everything before it has been handed over. The
        // receiver forwards the bytes when it agrees.
        virtual void special(Special kind, bool dimOn, const char *data, std::size_t len) = 0;
    };

    // Longest OSC payload kept; a longer one is dropped whole. It leaves room for the longest clipboard
    // text accepted plus the code and selection.
    static constexpr std::size_t kMaxOscBytes = static_cast<std::size_t>(kMaxOsc52DataLength) + 4096;
    // Longest DCS string handed to libvterm (it only answers DECRQSS); longer ones are dropped.
    static constexpr std::size_t kMaxDcsBytes = 4096;
    // Longest escape or control sequence; longer ones are dropped.
    static constexpr std::size_t kMaxSequenceBytes = 512;
    // libvterm keeps at most 16 parameters and overruns its buffer with more.
    static constexpr int kMaxCsiParameters = 16;

    void feed(const char *data, std::size_t len, Sink &sink);

    MouseMode mouseMode() const { return m_mouseMode; }
    MouseReportMode mouseReportMode() const { return m_mouseReportMode; }
    // Printable ASCII prints as itself, so it may bypass libvterm.
    bool asciiPrintsPlain() const;
    // DECLRMM: CSI s sets left and right margins instead of saving the cursor.
    bool leftRightMarginMode() const { return m_leftRightMarginMode; }

    void reset();

private:
    enum class State { ground, escape, csi, csiIgnore, oscString, dcsString, ignoredString };

    void runGround();
    void runSequenceByte(unsigned char c);
    void runStringByte(unsigned char c);
    void startSequence();
    void dropSequence();
    void finishEscape(unsigned char finalByte);
    void finishCsi(unsigned char finalByte);
    void handOverSpecial(Special kind, bool dimOn);
    void startString(State state);
    void finishString();
    void appendSequenceByte(unsigned char c);
    std::string_view sequenceView() const;
    void endSequence(std::size_t resumeAt);
    void flushTo(std::size_t end);
    void handleUtf8Carry();
    void emitReplacement();

    void applyDecModes(std::string_view params, bool set);
    void applyAnsiModes(std::string_view params, bool set);

    Sink *m_sink = nullptr;
    const char *m_data = nullptr;
    std::size_t m_len = 0;
    std::size_t m_pos = 0;
    // Start of the bytes that still have to be forwarded.
    std::size_t m_pending = 0;
    // Just after the last printable character read in this chunk.
    std::size_t m_textEnd = std::string::npos;

    State m_state = State::ground;
    // The sequence being read: where it starts in this chunk, or npos when it began in an earlier
    // chunk and its bytes so far are in m_seq.
    std::size_t m_seqStart = std::string::npos;
    std::string m_seq;
    std::size_t m_seqLength = 0;
    int m_intermediates = 0;
    int m_csiSeparators = 0;
    bool m_csiHasParams = false;
    bool m_stringEsc = false;
    bool m_stringOverflow = false;
    std::string m_string;
    // The first bytes of a UTF-8 sequence that the previous chunk ended in (at most three).
    unsigned char m_utf8Carry[3] = {};
    std::size_t m_utf8CarryLength = 0;

    // Tracked modes.
    MouseMode m_mouseMode = MouseMode::off;
    MouseReportMode m_mouseReportMode = MouseReportMode::normal;
    bool m_charsetAscii[4] = {true, true, true, true};
    int m_glSet = 0;
    bool m_singleShift = false;
    bool m_insertMode = false;
    bool m_leftRightMarginMode = false;
    // Something the direct ASCII path does not model was switched on (left/right margins, protected
    // cells); only a full reset switches it off.
    bool m_exotic = false;
};

}  // namespace qo
