#pragma once

// The command-line contract of `kelpo`, the agent multiplexer some remote hosts run. Nothing here
// does I/O: it builds the command lines (every argument one single-quoted shell word), reads the JSON
// replies the tool prints, reads the frame lines of a live terminal session and writes the control
// lines that go back to it. Nothing throws: a reply that does not fit becomes none (or a failed
// outcome), a frame line that does not fit is skipped.
//
// Replies are remote text of unknown size and shape, so every decoder refuses more than
// kKelpoMaxReplyBytes and JSON nested deeper than kKelpoMaxJsonDepth before it parses anything.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace qo {

inline constexpr int kKelpoProtocolVersion = 21;
// The most one one-shot reply may hold; more is a failure.
inline constexpr qsizetype kKelpoMaxReplyBytes = 4 * 1024 * 1024;
// The longest unfinished frame line kept while waiting for its LF; longer lines are dropped.
inline constexpr qsizetype kKelpoMaxFrameLineBytes = 4 * 1024 * 1024;
// Deeper JSON is refused before it is decoded.
inline constexpr int kKelpoMaxJsonDepth = 64;
// The size a live session asks for when it starts.
inline constexpr int kKelpoControlColumns = 120;
inline constexpr int kKelpoControlRows = 40;

enum class KelpoAgentStatus { idle, working, blocked, done, unknown };

// "idle", "working", "blocked", "done" (exactly); anything else is unknown.
KelpoAgentStatus kelpoAgentStatusFromString(const QString &text);

struct KelpoAgent {
    KelpoAgentStatus status = KelpoAgentStatus::unknown;
    QString paneId;
    std::optional<QString> name;

    // The name when it is set and not empty, else the pane id: what commands address and labels show.
    QString target() const { return name && !name->isEmpty() ? *name : paneId; }
    friend bool operator==(const KelpoAgent &, const KelpoAgent &) = default;
};

struct KelpoWorkspace {
    QString workspaceId;
    int number = 0;
    QString label;
    bool focused = false;
    friend bool operator==(const KelpoWorkspace &, const KelpoWorkspace &) = default;
};

struct KelpoSnapshot {
    int protocol = 0;
    std::vector<KelpoWorkspace> workspaces;
    std::vector<KelpoAgent> agents;
    friend bool operator==(const KelpoSnapshot &, const KelpoSnapshot &) = default;
};

struct KelpoActionOutcome {
    bool ok = false;
    // Only failures carry one, and only when the tool gave it.
    std::optional<QString> message;

    static KelpoActionOutcome success() { return {true, std::nullopt}; }
    static KelpoActionOutcome failure(std::optional<QString> message = std::nullopt) {
        return {false, std::move(message)};
    }
    friend bool operator==(const KelpoActionOutcome &, const KelpoActionOutcome &) = default;
};

// Terminal output to draw.
struct KelpoFrame {
    QByteArray bytes;
    friend bool operator==(const KelpoFrame &, const KelpoFrame &) = default;
};
// The tool ended the live session.
struct KelpoStreamClosed {
    friend bool operator==(const KelpoStreamClosed &, const KelpoStreamClosed &) = default;
};
using KelpoStreamEvent = std::variant<KelpoFrame, KelpoStreamClosed>;

// The command lines. Every argument goes through singleQuote.
struct KelpoCommands {
    static QString snapshot();
    static QString listAgents();
    static QString startAgent(const QString &kind, const QString &name, const QString &pane);
    static QString sendKeys(const QString &target, const QStringList &keys);
    static QString prompt(const QString &target, const QString &text);
    static QString paneClose(const QString &paneId);
    // No label option for none or an empty label.
    static QString workspaceCreate(const std::optional<QString> &label);
    static QString workspaceClose(const QString &workspaceId);
    // The live session of a pane: frames out, control lines in, until either side closes it.
    static QString control(const QString &paneId);
};

// The control lines of a live session: one compact JSON object each, members in a fixed order,
// without the line end (the sender adds "\n"). Text that is not valid Unicode is replaced.
struct KelpoControlLine {
    static QString input(const QString &text);
    static QString resize(int columns, int rows);
    // direction "up" or "down"; the zero-based cell under the pointer.
    static QString scroll(const QString &direction, int column, int row);
};

// True when the text nests arrays and objects deeper than `limit` (strings are skipped).
bool jsonNestsDeeperThan(const QByteArray &json, int limit);

// The reply parsers. Each takes the whole printed output of one command (standard error included);
// the JSON object is cut out of it from the first "{" to the last "}".
// The decoded envelope written back as compact JSON (for tests and logs), or none when the output
// holds no single JSON object.
std::optional<QByteArray> decodeKelpoEnvelope(const QString &output);
KelpoActionOutcome parseActionResult(const QString &output);
std::optional<KelpoSnapshot> parseSnapshot(const QString &output);
std::optional<std::vector<KelpoAgent>> parseAgentList(const QString &output);

// One line of the live stream: a frame (Base64 bytes) or the end of the session; none for anything else.
std::optional<KelpoStreamEvent> parseFrameLine(const QString &line);

// Splits the live session's output into lines as it arrives in chunks (a line, or a UTF-8
// character, may be cut anywhere) and gives the events of the complete lines in order. An
// unfinished line longer than kKelpoMaxFrameLineBytes is dropped, and reading picks up again after
// the next LF. Text after the last LF at the end of the stream is dropped.
class KelpoFrameReader {
public:
    explicit KelpoFrameReader(qsizetype maxLineBytes = kKelpoMaxFrameLineBytes) : m_maxLine(maxLineBytes) {}
    std::vector<KelpoStreamEvent> feed(const QByteArray &chunk);
    // Bytes of the unfinished line held now.
    qsizetype pendingBytes() const { return m_buffer.size(); }
    // Lines dropped for their length so far.
    int droppedLines() const { return m_dropped; }

private:
    QByteArray m_buffer;
    qsizetype m_maxLine;
    bool m_discarding = false;
    int m_dropped = 0;
};

}  // namespace qo
