#include "platform/terminal/output_scanner.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace qo {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kShiftOut = 0x0e;
constexpr unsigned char kShiftIn = 0x0f;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

enum class Utf8 { valid, invalid, incomplete };

// Reads the UTF-8 sequence at p (p[0] >= 0x80). `used` is the whole sequence when valid, its maximal
// valid prefix (at least one byte) when invalid, and the bytes present when the input ends inside it.
Utf8 readUtf8(const unsigned char *p, std::size_t avail, std::size_t &used, char32_t &codePoint) {
    const unsigned char lead = p[0];
    int needed = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        used = 1;
        return Utf8::invalid;
    }
    std::size_t k = 1;
    for (int n = 0; n < needed; ++n, ++k) {
        if (k >= avail) {
            used = k;
            return Utf8::incomplete;
        }
        const unsigned char b = p[k];
        if (b < low || b > high) {
            used = k;
            return Utf8::invalid;
        }
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (b & 0x3F);
    }
    used = k;
    codePoint = value;
    return Utf8::valid;
}

// One parameter of a control sequence: its number (0 when empty) and whether it has sub-parameters.
struct Param {
    int value = 0;
    bool hasSubParams = false;
};

// Calls fn for each parameter of a control sequence, in order.
template <typename Fn>
void forEachParam(std::string_view params, Fn fn) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(params.find(';', start), params.size());
        const std::string_view piece = params.substr(start, end - start);
        Param p;
        const std::size_t colon = piece.find(':');
        p.hasSubParams = colon != std::string_view::npos;
        const std::string_view number = piece.substr(0, p.hasSubParams ? colon : piece.size());
        long long v = 0;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
        (void)ptr;
        p.value = ec == std::errc() ? static_cast<int>(std::min<long long>(v, 1'000'000)) : 0;
        fn(p);
        if (end >= params.size()) break;
        start = end + 1;
    }
}

}  // namespace

bool TerminalOutputScanner::asciiPrintsPlain() const {
    return m_charsetAscii[m_glSet] && !m_insertMode && !m_exotic && !m_singleShift;
}

void TerminalOutputScanner::reset() {
    m_mouseMode = MouseMode::off;
    m_mouseReportMode = MouseReportMode::normal;
    std::fill(std::begin(m_charsetAscii), std::end(m_charsetAscii), true);
    m_glSet = 0;
    m_singleShift = false;
    m_insertMode = false;
    m_leftRightMarginMode = false;
    m_exotic = false;
}

void TerminalOutputScanner::feed(const char *data, std::size_t len, Sink &sink) {
    m_sink = &sink;
    m_data = data;
    m_len = len;
    m_pos = 0;
    m_pending = 0;
    m_textEnd = std::string::npos;
    if (m_utf8CarryLength > 0) handleUtf8Carry();
    while (m_pos < m_len) {
        switch (m_state) {
        case State::ground:
            runGround();
            break;
        case State::escape:
        case State::csi:
        case State::csiIgnore:
            runSequenceByte(static_cast<unsigned char>(m_data[m_pos]));
            break;
        case State::oscString:
        case State::dcsString:
        case State::ignoredString:
            runStringByte(static_cast<unsigned char>(m_data[m_pos]));
            break;
        }
    }
    if ((m_state == State::escape || m_state == State::csi) && m_seqStart != std::string::npos) {
        // The sequence goes on in the next chunk: keep its bytes until it is complete.
        flushTo(m_seqStart);
        m_seq.assign(m_data + m_seqStart, m_len - m_seqStart);
        m_seqStart = std::string::npos;
        m_pending = m_len;
    }
    flushTo(m_len);
    m_sink = nullptr;
    m_data = nullptr;
}

void TerminalOutputScanner::flushTo(std::size_t end) {
    if (end > m_pending) {
        m_sink->forward(m_data + m_pending, end - m_pending, end == m_textEnd);
        m_pending = end;
    }
}

void TerminalOutputScanner::emitReplacement() { m_sink->forward(kReplacement, 3, true); }

void TerminalOutputScanner::handleUtf8Carry() {
    unsigned char tmp[4];
    const std::size_t carried = std::min<std::size_t>(m_utf8CarryLength, 3);
    std::copy(m_utf8Carry, m_utf8Carry + carried, tmp);
    const std::size_t fromChunk = std::min<std::size_t>(4 - carried, m_len);
    std::copy(m_data, m_data + fromChunk, tmp + carried);
    std::size_t used = 0;
    char32_t cp = 0;
    switch (readUtf8(tmp, carried + fromChunk, used, cp)) {
    case Utf8::valid:
        if (cp >= 0xA0) m_sink->forward(reinterpret_cast<const char *>(tmp), used, true);
        break;
    case Utf8::invalid:
        emitReplacement();
        break;
    case Utf8::incomplete:
        // Still not complete: the whole (tiny) chunk joins the carry.
        m_utf8CarryLength = std::min<std::size_t>(used, 3);
        std::copy(tmp, tmp + m_utf8CarryLength, m_utf8Carry);
        m_pos = m_pending = m_len;
        return;
    }
    m_utf8CarryLength = 0;
    m_pos = m_pending = used > carried ? used - carried : 0;
}

void TerminalOutputScanner::runGround() {
    const auto *d = reinterpret_cast<const unsigned char *>(m_data);
    std::size_t i = m_pos;
    while (i < m_len) {
        const unsigned char c = d[i];
        if (c >= 0x20 && c < 0x7f) {
            std::size_t j = i + 1;
            while (j < m_len && d[j] >= 0x20 && d[j] < 0x7f) ++j;
            if (m_singleShift) {
                // A single shift applies to the next character only: that one takes libvterm's road.
                m_singleShift = false;
                m_textEnd = ++i;
                continue;
            }
            if (asciiPrintsPlain()) {
                flushTo(i);
                m_sink->printableRun(m_data + i, j - i);
                m_pending = j;
            }
            m_textEnd = i = j;
            continue;
        }
        if (c < 0x80) {
            if (c == kEsc) {
                m_pos = i;
                startSequence();
                ++m_pos;
                return;
            }
            if (c == kShiftOut) {
                m_glSet = 1;
            } else if (c == kShiftIn) {
                m_glSet = 0;
            }
            ++i;
            continue;
        }
        std::size_t used = 0;
        char32_t cp = 0;
        switch (readUtf8(d + i, m_len - i, used, cp)) {
        case Utf8::valid:
            m_singleShift = false;
            if (cp >= 0xA0 && m_textEnd == i && i > 0 && d[i - 1] < 0x80) {
                // libvterm reads ASCII and UTF-8 in separate steps anyway; making the step a write of
                // its own lets the receiver treat a combining mark the same however the bytes came.
                flushTo(i);
            }
            if (cp >= 0xA0) m_textEnd = i + used;
            if (cp < 0xA0) {
                // A C1 control written as UTF-8: libvterm would take it for a glyph of width -1.
                flushTo(i);
                m_pending = i + used;
            } else if (!m_charsetAscii[m_glSet]) {
                // libvterm decodes ASCII that follows UTF-8 in the same write as UTF-8, skipping the
                // character set (line drawing): let the ASCII start a write of its own.
                flushTo(i + used);
            }
            break;
        case Utf8::incomplete:
            flushTo(i);
            m_utf8CarryLength = std::min<std::size_t>(used, 3);
            std::copy(m_data + i, m_data + i + m_utf8CarryLength, m_utf8Carry);
            m_pending = i + used;
            break;
        case Utf8::invalid:
            flushTo(i);
            emitReplacement();
            m_pending = i + used;
            break;
        }
        i += used;
    }
    m_pos = i;
}

void TerminalOutputScanner::startSequence() {
    m_state = State::escape;
    m_seqStart = m_pos;
    m_seq.clear();
    m_seqLength = 1;
    m_intermediates = 0;
}

void TerminalOutputScanner::appendSequenceByte(unsigned char c) {
    ++m_seqLength;
    if (m_seqStart == std::string::npos) {
        m_seq.push_back(static_cast<char>(c));
        m_pending = m_pos + 1;
    }
}

void TerminalOutputScanner::dropSequence() {
    if (m_seqStart != std::string::npos) flushTo(m_seqStart);
    m_seqStart = std::string::npos;
    m_seq.clear();
    m_pending = std::max(m_pending, m_pos);
}

std::string_view TerminalOutputScanner::sequenceView() const {
    if (m_seqStart != std::string::npos) return std::string_view(m_data + m_seqStart, m_pos + 1 - m_seqStart);
    return m_seq;
}

// Ends the current sequence at m_pos: forwarded as it is (it stays in the pending bytes when it lies
// in this chunk).
void TerminalOutputScanner::endSequence(std::size_t resumeAt) {
    if (m_seqStart == std::string::npos) {
        m_sink->forward(m_seq.data(), m_seq.size(), false);
        m_seq.clear();
        m_pending = resumeAt;
    }
    m_seqStart = std::string::npos;
    m_state = State::ground;
}

void TerminalOutputScanner::runSequenceByte(unsigned char c) {
    if (c == kEsc) {
        // A new sequence cancels the unfinished one.
        dropSequence();
        startSequence();
        ++m_pos;
        return;
    }
    if (c == kCan || c == kSub) {
        dropSequence();
        m_state = State::ground;
        m_pending = ++m_pos;
        return;
    }
    if (m_state == State::csiIgnore) {
        if (c >= 0x40 && c <= 0x7e) m_state = State::ground;
        m_pending = ++m_pos;
        return;
    }
    if (c >= 0x80) {
        // Not part of any sequence: drop what came before and read the byte as text.
        dropSequence();
        m_state = State::ground;
        return;
    }
    appendSequenceByte(c);
    auto invalid = [this] {
        dropSequence();
        m_state = State::csiIgnore;
        m_pending = m_pos + 1;
    };
    if (m_seqLength > kMaxSequenceBytes) {
        invalid();
        ++m_pos;
        return;
    }
    if (c < 0x20 || c == 0x7f) {
        // libvterm executes controls (and ignores DEL) in the middle of a sequence.
        ++m_pos;
        return;
    }
    if (m_state == State::escape) {
        if (c <= 0x2f) {
            ++m_intermediates;
        } else {
            finishEscape(c);
        }
        ++m_pos;
        return;
    }
    // Control sequence.
    if (c >= 0x3c && c <= 0x3f) {
        if (m_csiHasParams || m_intermediates > 0) invalid();
    } else if (c >= 0x30 && c <= 0x3b) {
        if (m_intermediates > 0) {
            invalid();
        } else {
            m_csiHasParams = true;
            if ((c == ';' || c == ':') && ++m_csiSeparators >= kMaxCsiParameters) invalid();
        }
    } else if (c <= 0x2f) {
        ++m_intermediates;
    } else {
        finishCsi(c);
    }
    ++m_pos;
}

void TerminalOutputScanner::startString(State state) {
    dropSequence();
    m_pending = m_pos + 1;
    m_state = state;
    m_string.clear();
    m_stringEsc = false;
    m_stringOverflow = false;
}

void TerminalOutputScanner::finishString() {
    const State state = m_state;
    m_state = State::ground;
    if (!m_stringOverflow) {
        if (state == State::oscString) {
            m_sink->osc(m_string);
        } else if (state == State::dcsString) {
            std::string whole = "\x1bP" + m_string + "\x1b\\";
            m_sink->forward(whole.data(), whole.size(), false);
        }
    }
    if (m_string.capacity() > 65536) {
        std::string().swap(m_string);
    } else {
        m_string.clear();
    }
}

void TerminalOutputScanner::runStringByte(unsigned char c) {
    if (m_stringEsc) {
        m_stringEsc = false;
        if (c == '\\') {
            m_pending = ++m_pos;
            finishString();
            return;
        }
        // ESC and anything but a backslash cancels the string and starts a new sequence.
        m_string.clear();
        m_state = State::escape;
        m_seqStart = std::string::npos;
        m_seq.assign(1, static_cast<char>(kEsc));
        m_seqLength = 1;
        m_intermediates = 0;
        m_pending = m_pos;
        return;
    }
    if (c == kEsc) {
        m_stringEsc = true;
        m_pending = ++m_pos;
        return;
    }
    if (c == kBel) {
        m_pending = ++m_pos;
        finishString();
        return;
    }
    if (c == kCan || c == kSub) {
        m_string.clear();
        m_state = State::ground;
        m_pending = ++m_pos;
        return;
    }
    if (c < 0x20) {
        m_pending = ++m_pos;
        return;
    }
    // Take the run of string bytes up to the next control at once: a clipboard text can be large.
    std::size_t end = m_pos + 1;
    while (end < m_len && static_cast<unsigned char>(m_data[end]) >= 0x20) ++end;
    if (m_state != State::ignoredString && !m_stringOverflow) {
        const std::size_t limit = m_state == State::oscString ? kMaxOscBytes : kMaxDcsBytes;
        if (m_string.size() + (end - m_pos) > limit) {
            m_stringOverflow = true;
            std::string().swap(m_string);
        } else {
            m_string.append(m_data + m_pos, end - m_pos);
        }
    }
    m_pos = m_pending = end;
}

// Hands the sequence that ends at m_pos to the sink for its judgement.
void TerminalOutputScanner::handOverSpecial(Special kind, bool dimOn) {
    const std::string_view seq = sequenceView();
    if (m_seqStart != std::string::npos) flushTo(m_seqStart);
    m_sink->special(kind, dimOn, seq.data(), seq.size());
    m_seqStart = std::string::npos;
    m_seq.clear();
    m_pending = m_pos + 1;
    m_state = State::ground;
}

void TerminalOutputScanner::finishEscape(unsigned char finalByte) {
    auto drop = [this] {
        dropSequence();
        m_pending = m_pos + 1;
        m_state = State::ground;
    };
    if (m_intermediates == 0) {
        switch (finalByte) {
        case '[':
            m_state = State::csi;
            m_csiSeparators = 0;
            m_csiHasParams = false;
            return;
        case ']':
            startString(State::oscString);
            return;
        case 'P':
            startString(State::dcsString);
            return;
        case '_':
        case '^':
        case 'X':
            // APC, PM and SOS: libvterm would print their contents; nothing here uses them.
            startString(State::ignoredString);
            return;
        case 'c':
            handOverSpecial(Special::hardReset, false);
            reset();
            return;
        case '8':
            handOverSpecial(Special::restoreCursor, false);
            return;
        case 'N':
        case 'O':
            m_singleShift = true;
            break;
        case 'n':
            m_glSet = 2;
            break;
        case 'o':
            m_glSet = 3;
            break;
        default:
            break;
        }
    } else {
        if (finalByte == '[' || finalByte == ']' || finalByte == 'P') {
            // libvterm ignores the intermediates here and would start a control or string sequence.
            drop();
            return;
        }
        const std::string_view seq = sequenceView();
        const char intermediate = seq.size() > 1 ? seq[1] : 0;
        const bool single = m_intermediates == 1;
        switch (intermediate) {
        case '(':
        case ')':
        case '*':
        case '+':
            m_charsetAscii[intermediate - '('] = single && finalByte == 'B';
            break;
        case '-':
        case '.':
        case '/':
            m_charsetAscii[intermediate - ',' ] = false;
            break;
        case '#':
            if (finalByte == '3' || finalByte == '4' || finalByte == '6') {
                // Double-width and double-height lines: the screen shows every row at one width, so
                // libvterm must not wrap this row at half of it.
                drop();
                return;
            }
            break;
        case ' ':
            // 8-bit controls in replies would not be valid UTF-8: the terminal stays 7-bit.
        case '%':
            // The stream stays UTF-8.
            drop();
            return;
        default:
            break;
        }
    }
    endSequence(m_pos + 1);
}

void TerminalOutputScanner::finishCsi(unsigned char finalByte) {
    const std::string_view seq = sequenceView();
    std::string_view body = seq.substr(2, seq.size() - 3);
    // Controls inside the sequence are executed by libvterm; they are not part of it.
    std::string cleanBody;
    const auto isControl = [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; };
    if (std::any_of(body.begin(), body.end(), isControl)) {
        std::copy_if(body.begin(), body.end(), std::back_inserter(cleanBody), [&](char ch) { return !isControl(ch); });
        body = cleanBody;
    }
    char leader = 0;
    if (!body.empty() && body[0] >= 0x3c && body[0] <= 0x3f) {
        leader = body[0];
        body.remove_prefix(1);
    }
    std::size_t paramEnd = 0;
    while (paramEnd < body.size() && body[paramEnd] >= 0x30) ++paramEnd;
    const std::string_view params = body.substr(0, paramEnd);
    const std::string_view intermediates = body.substr(paramEnd);

    if (intermediates.empty() && (finalByte == 'h' || finalByte == 'l')) {
        if (leader == '?') {
            applyDecModes(params, finalByte == 'h');
        } else if (leader == 0) {
            applyAnsiModes(params, finalByte == 'h');
        }
    } else if (leader == 0 && intermediates.empty()) {
        if (finalByte == 'm') {
            // Only an SGR with a 2 in it can set faint; colours take the parameters after 38, 48, 58.
            if (params.find('2') != std::string_view::npos) {
                bool sawFaint = false;
                bool faint = false;
                int skip = 0;
                int colourSelector = 0;
                forEachParam(params, [&](const Param &p) {
                    if (colourSelector == 1) {
                        // The parameter after 38/48/58 says how many follow it.
                        colourSelector = 0;
                        skip = p.hasSubParams ? 0 : p.value == 5 ? 1 : p.value == 2 ? 3 : 0;
                        return;
                    }
                    if (skip > 0) {
                        --skip;
                        return;
                    }
                    if (p.hasSubParams) return;
                    if (p.value == 38 || p.value == 48 || p.value == 58) {
                        colourSelector = 1;
                    } else if (p.value == 0 || p.value == 22) {
                        faint = false;
                    } else if (p.value == 2) {
                        faint = true;
                        sawFaint = true;
                    }
                });
                if (sawFaint) {
                    handOverSpecial(Special::sgrFaint, faint);
                    return;
                }
            }
        } else if (finalByte == 'b') {
            handOverSpecial(Special::repeat, false);
            return;
        } else if (finalByte == 'J' && params == "3") {
            handOverSpecial(Special::clearScrollback, false);
            return;
        }
    } else if (leader == 0 && intermediates == "\"" && finalByte == 'q') {
        bool first = true;
        forEachParam(params, [&](const Param &p) {
            if (first && p.value == 1) m_exotic = true;
            first = false;
        });
    }
    endSequence(m_pos + 1);
}

void TerminalOutputScanner::applyDecModes(std::string_view params, bool set) {
    if (params.empty()) return;
    forEachParam(params, [&](const Param &p) {
        if (p.hasSubParams) return;
        switch (p.value) {
        case 9:
            m_mouseMode = set ? MouseMode::clickOnly : MouseMode::off;
            break;
        case 1000:
            m_mouseMode = set ? MouseMode::upDownScroll : MouseMode::off;
            break;
        case 1002:
            m_mouseMode = set ? MouseMode::upDownScrollDrag : MouseMode::off;
            break;
        case 1003:
            m_mouseMode = set ? MouseMode::upDownScrollMove : MouseMode::off;
            break;
        case 1005:
        case 1006:
        case 1015: {
            const MouseReportMode mode = p.value == 1005   ? MouseReportMode::utf8
                                         : p.value == 1006 ? MouseReportMode::sgr
                                                           : MouseReportMode::urxvt;
            if (set) {
                m_mouseReportMode = mode;
            } else if (m_mouseReportMode == mode) {
                m_mouseReportMode = MouseReportMode::normal;
            }
            break;
        }
        case 69:
            m_leftRightMarginMode = set;
            if (set) m_exotic = true;
            break;
        default:
            break;
        }
    });
}

void TerminalOutputScanner::applyAnsiModes(std::string_view params, bool set) {
    if (params.empty()) return;
    forEachParam(params, [&](const Param &p) {
        if (!p.hasSubParams && p.value == 4) m_insertMode = set;
    });
}

}  // namespace qo
