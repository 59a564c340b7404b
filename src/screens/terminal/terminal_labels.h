#pragma once

// The display texts and small rules the terminal workspace shares: how a session is labelled, how a
// remote folder is shortened, how a tab name is cut, the latency buckets, the byte counter of a
// recording, the command bar's insertion and sending, and the split's geometry rules. Plus two small
// widgets: UptimeLabel, a clock that ticks itself every second, and ActiveSessionsView, the list of
// open sessions with the multiexec entry (the desktop window's sessions panel shows it).
//
// The functions are pure and testable without widgets; the widgets read sessions live and rebuild
// only themselves.

#include "core/clock.h"
#include "core/date_time.h"
#include "core/observable.h"
#include "models/records/shell_theme.h"
#include "services/session/ssh_session.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qo {

class TerminalEmulator;

// The connection's name trimmed; when that is empty, sessionSubtitle.
QString sessionLabel(const SSHSession &session);
// user "@" host ":" port.
QString sessionSubtitle(const SSHSession &session);
// "" for a blank path; a path of fewer than three pieces as it is (trimmed); else "…/" and its last
// two pieces. Repeated slashes do not make pieces.
QString shortRemotePath(const QString &path);
// The combined state of a saved connection's open sessions: connected when any is, else connecting
// when any is, else disconnected (an error counts as disconnected); none without sessions.
std::optional<SessionState> connectionSessionState(const QString &connectionId,
                                                   const QList<std::shared_ptr<SSHSession>> &sessions);

// A label showing the session's working folder through shortRemotePath, hidden while it has none,
// that follows every change of it for as long as `following` lives.
QLabel *workingDirectoryLabel(SSHSession &session, Subscription &following, QWidget *parent = nullptr);

// A tab's name: longer than 12 characters, the first 12 and "…".
inline constexpr int kTabNameMaxChars = 12;
QString tabName(const QString &name);

enum class LatencyBucket { good, fair, poor };
// Below 80 ms good, 80 to 300 fair, above 300 poor.
LatencyBucket latencyBucket(int ms);
// The colour of a latency on the screen's theme: the foreground slightly dimmed, amber, the theme's red.
QColor latencyColor(int ms, const ShellTheme &theme);
// "· 42 ms".
QString latencyText(int ms);

// The recording counter: "1023 B", "1.0 KB", "10 KB", "1.0 MB", "5120 MB" (no larger unit).
QString humanBytes(qint64 count);

// A text field's value: its text and its selection (offsets, -1 when there is none).
struct CommandBarValue {
    QString text;
    int selectionStart = -1;
    int selectionEnd = -1;
    friend bool operator==(const CommandBarValue &, const CommandBarValue &) = default;
};
// Inserts the text after the selection's end (or at the end without one), with one blank before it
// when the character before is not a blank; the caret lands right after the insertion.
CommandBarValue insertIntoCommandBar(const CommandBarValue &value, const QString &text);
// Types the text (when not empty) and then a carriage return into the terminal, as typed input.
void submitCommand(TerminalEmulator &terminal, const QString &text);

// Split view geometry.
inline constexpr int kSplitDividerThickness = 6;
inline constexpr double kSplitMinFraction = 0.2;
inline constexpr double kSplitMaxFraction = 0.8;
double clampSplitFraction(double fraction);
// Side by side when the area is at least as wide as it is high, else stacked.
bool shouldUseRowSplit(QSizeF size);
// The first pane's share after a drag of `delta` along a main length of `mainLength`; unchanged when
// the length leaves no room beside the divider.
double draggedSplitFraction(double fraction, double delta, double mainLength);

// Theme colours of the screen as Qt colours.
QColor themeColor(quint32 argb);
// The state colours of a session: green connected, orange connecting, red otherwise.
QColor sessionStateColor(SessionState state, const ShellTheme &theme);
// The icon name of a session's state mark: a dot, a pending mark, an error mark.
QString sessionStateIcon(SessionState state);

// A row that acts on a click, Enter or Space (session lists, the split picker). Its accessible name
// is what a reader announces; the caller fills its layout.
class ClickRow : public QFrame {
    Q_OBJECT
public:
    explicit ClickRow(std::function<void()> onClick, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onClick;
    bool m_pressed = false;
    bool m_hovered = false;
};

// hh:mm:ss since a start time, rebuilt every second while shown (a start in the future reads "-").
class UptimeLabel : public QLabel {
    Q_OBJECT
public:
    UptimeLabel(DateTime start, Clock &clock, QWidget *parent = nullptr);
    ~UptimeLabel() override;

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    DateTime m_start;
    Clock &m_clock;
    std::unique_ptr<Timer> m_timer;
};

// The open sessions as rows (state dot, label with the working folder, subtitle, colour bar) below a
// multiexec entry when more than one is open. A row's click calls `select` with its index; the
// entry calls `multiexec`. The folder part follows the session's working directory by itself.
class ActiveSessionsView : public QWidget {
    Q_OBJECT
public:
    ActiveSessionsView(QList<std::shared_ptr<SSHSession>> sessions, const ShellTheme &theme,
                       std::function<void(int index)> select, std::function<void()> multiexec,
                       QWidget *parent = nullptr);

private:
    std::vector<Subscription> m_subscriptions;
};

}  // namespace qo
