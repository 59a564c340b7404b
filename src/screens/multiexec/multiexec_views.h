#pragma once

// The multiexec views of the terminal screen: the selector sheet that picks the group (start mode)
// or sends one command to the chosen sessions (launcher mode), the grid of the group's terminals
// with its tiles, and the mode bar above it. They keep no state of the group: the terminal screen
// rebuilds them from AppState and MultiexecController.
//
//   // wide window: the chosen sessions enter multiexec
//   auto choosing = showMultiexecSelector(this, chosenIds, sessions, theme);
//   if (auto chosen = co_await std::move(choosing)) app.openMultiexecTab(*chosen);
//
// broadcastMultiexecCommand is the launcher's send: the command and a carriage return typed into
// each connected target alone (never fanned out again through a target's broadcast or multiexec
// input), a question first for two lines or more, and one journal entry per target.
//
// UI thread only; every slot and coroutine catches at its top.

#include "models/records/shell_theme.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qo {

class AppState;
class SSHSession;

using MultiexecSessionPtr = std::shared_ptr<SSHSession>;
// The launcher's send: the targets and the command as typed; true when the command was sent.
using MultiexecSend = std::function<QCoro::Task<bool>(QList<MultiexecSessionPtr> targets, QString command)>;

// The theme of the settings' id among all themes, else the built-in "dracula".
ShellTheme resolveTerminalTheme(const AppState &app);

// --- selector

class MultiexecSelectorSheet : public QWidget {
    Q_OBJECT
public:
    // `done` closes the sheet with the chosen sessions (start mode only).
    MultiexecSelectorSheet(QList<MultiexecSessionPtr> sessions, QSet<QString> chosenIds, const ShellTheme &theme,
                           MultiexecSend onSend, std::function<void(QList<MultiexecSessionPtr>)> done,
                           QWidget *parent = nullptr);

    bool isLauncher() const { return static_cast<bool>(m_onSend); }
    // The offered sessions whose id is chosen, in the offered order.
    QList<MultiexecSessionPtr> targets() const;
    const QSet<QString> &chosen() const { return m_chosen; }
    // The distinct group names of the offered connections, sorted without regard to case.
    QStringList groups() const;
    bool canSend() const;

    void selectAll();
    void selectGroup(const QString &group);
    void setPicked(const QString &sessionId, bool picked);
    // Sends the command to the targets; on success the field is emptied.
    QCoro::Task<void> send();

private:
    void update();

    QList<MultiexecSessionPtr> m_sessions;
    QSet<QString> m_chosen;
    MultiexecSend m_onSend;
    std::function<void(QList<MultiexecSessionPtr>)> m_done;
    QHash<QString, QCheckBox *> m_checks;
    QPushButton *m_start = nullptr;
    QLineEdit *m_command = nullptr;
    QPushButton *m_send = nullptr;
};

// Shows the selector as a dialog over `context`. Start mode (no onSend) gives the chosen sessions, in
// the offered order; launcher mode stays open for several commands and gives nothing; dismissing
// gives nothing.
QCoro::Task<std::optional<QList<MultiexecSessionPtr>>> showMultiexecSelector(QWidget *context, QSet<QString> chosenIds,
                                                                             QList<MultiexecSessionPtr> sessions,
                                                                             ShellTheme theme,
                                                                             MultiexecSend onSend = {});

// Types the command (when not empty) and "\r" into each connected target alone, asking first when
// the command has two lines or more, then journals one multiexecRun entry per target with "targets".
// False when nothing was sent (no connected target, or the question was declined).
QCoro::Task<bool> broadcastMultiexecCommand(AppState &app, QList<MultiexecSessionPtr> sessions, QString command,
                                            QWidget *context);

// --- grid

struct MultiexecGridShape {
    int columns = 0;
    int rows = 0;
    int visibleCount = 0;
    int hiddenCount = 0;

    bool operator==(const MultiexecGridShape &) const = default;
};

// Up to nine tiles: one column for 1–2, two for 3–4, three from 5; the rest is counted.
MultiexecGridShape multiexecGridShape(int n);

class MultiexecGridView : public QWidget {
    Q_OBJECT
public:
    // The terminal view of a tile; the grid hands it back to `park` before its tile goes.
    using TileBuilder = std::function<QWidget *(const MultiexecSessionPtr &session, bool focused)>;
    using SessionAction = std::function<void(const MultiexecSessionPtr &session)>;

    MultiexecGridView(QWidget *park, QWidget *parent = nullptr);
    ~MultiexecGridView() override;

    // Shows the sessions (in order) with the focused one framed; rebuilds tiles only when the
    // sessions changed.
    void setSessions(const QList<MultiexecSessionPtr> &sessions, std::optional<QString> focusedId,
                     const ShellTheme &theme, TileBuilder builder, SessionAction onRemove, SessionAction onFocus);
    // Gives every terminal view back to the park and removes the tiles.
    void clear();

    MultiexecGridShape shape() const { return m_shape; }
    QWidget *tile(const QString &sessionId) const;
    QLabel *moreLabel() const { return m_more; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Tile;
    void styleTiles();

    QPointer<QWidget> m_park;
    QWidget *m_cells = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QLabel *m_more = nullptr;
    QList<Tile *> m_tiles;
    QStringList m_ids;
    std::optional<QString> m_focusedId;
    ShellTheme m_theme;
    SessionAction m_onRemove;
    SessionAction m_onFocus;
    MultiexecGridShape m_shape;
};

class MultiexecModeBar : public QWidget {
    Q_OBJECT
public:
    MultiexecModeBar(std::function<void()> onManage, std::function<void()> onExit, QWidget *parent = nullptr);
    void setCount(int count, const ShellTheme &theme);
    QLabel *barLabel() const { return m_label; }
    QLabel *warningLabel() const { return m_warning; }

private:
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_warning = nullptr;
};

}  // namespace qo
