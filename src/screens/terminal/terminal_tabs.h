#pragma once

// The tab strip of the terminal screen and the sessions sheet.
//
// TabStrip shows one SessionChip per live session of AppState, in tab order, then the chips of the
// open tool tabs (multitail, SQLite, multiexec). A chip shows the session's state, its connection's
// colour, a bell mark, the name cut at 12 characters, the uptime and, on the active tab, the
// keep-alive latency; it carries the broadcast toggle and a close button. A click selects the tab (or
// opens the tab menu on the active one), a right click opens the menu, and a drag moves the tab
// (AppState::reorderSessions). The strip is rebuilt by its screen after every change of AppState; the
// uptime and latency labels update themselves in between.
//
// SessionsSheet is the content of the dialog behind the sessions button: every session with its
// state, working folder and uptime; a row selects its tab, its close button closes it.
//
// Closing and the tab menu's actions belong to the screen: the strip and the sheet only ask for them
// through their callbacks.

#include "core/clock.h"
#include "core/observable.h"
#include "models/records/shell_theme.h"

#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace qo {

class AppState;
class SSHSession;

namespace kit {
class ModalDialog;
}

// What a chip or a sheet row asks of the screen.
struct TabActions {
    // Close the session's tab (asks first when it is connected). `sheet` is the sessions sheet when
    // the request came from it.
    std::function<void(const QString &sessionId, QPointer<kit::ModalDialog> sheet)> close;
    // Open the tab menu of the session at a global position.
    std::function<void(const QString &sessionId, QPoint globalPos)> menu;
};

class TabStrip;

class SessionChip : public QFrame {
    Q_OBJECT
public:
    SessionChip(TabStrip &strip, std::shared_ptr<SSHSession> session, int index, QWidget *parent = nullptr);

    // What the chip shows, as one text: a chip whose signature did not change is kept on a rebuild.
    static QString signatureOf(const TabStrip &strip, const SSHSession &session, int index);
    const QString &signature() const { return m_signature; }

    const QString &sessionId() const { return m_sessionId; }
    int index() const { return m_index; }
    bool isActive() const { return m_active; }

    QLabel *nameLabel() const { return m_name; }
    QLabel *stateMark() const { return m_state; }
    QLabel *bellMark() const { return m_bell; }
    QLabel *latencyLabel() const { return m_latency; }
    QLabel *uptimeLabel() const { return m_uptime; }
    QToolButton *broadcastButton() const { return m_broadcast; }
    QLabel *broadcastCount() const { return m_broadcastCount; }
    QToolButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showLatency(const std::optional<int> &ms);
    void placeBadge();

    TabStrip &m_strip;
    QString m_signature;
    std::weak_ptr<SSHSession> m_session;
    QString m_sessionId;
    int m_index;
    bool m_active = false;
    std::optional<QColor> m_topColour;
    QLabel *m_state = nullptr;
    QLabel *m_bell = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_uptime = nullptr;
    QLabel *m_latency = nullptr;
    QToolButton *m_broadcast = nullptr;
    QLabel *m_broadcastCount = nullptr;
    QToolButton *m_close = nullptr;
    Subscription m_latencySubscription;
    std::optional<QPointF> m_pressPos;
    bool m_dragging = false;
};

// A tool tab's chip: multitail, SQLite or multiexec.
class ToolChip : public QFrame {
    Q_OBJECT
public:
    struct Options {
        QString key;         // object name of the chip
        QString closeKey;    // object name of its close button
        QString icon;
        QString label;
        quint32 colour;
        QColor uptimeColour;
        bool shown = false;
        std::optional<int> count;
        std::optional<DateTime> openedAt;
        std::function<void()> activate;
        std::function<void()> close;
    };
    ToolChip(Options options, Clock &clock, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Options m_options;
};

class TabStrip : public QScrollArea {
    Q_OBJECT
public:
    TabStrip(AppState &app, Clock &clock, TabActions actions, QWidget *parent = nullptr);

    // Builds the chips again from AppState. `bells`: sessions that rang while hidden; `wide`: the
    // window is wide (the multiexec chip shows only then).
    void rebuild(const ShellTheme &theme, const QSet<QString> &bells, bool wide);

    QList<SessionChip *> chips() const;
    SessionChip *chipFor(const QString &sessionId) const;

    AppState &app() const { return m_app; }
    Clock &clock() const { return m_clock; }
    const ShellTheme &theme() const { return m_theme; }
    const QSet<QString> &bells() const { return m_bells; }
    const TabActions &actions() const { return m_actions; }

    // A chip's drag: the drop position under the global point (0 .. count, counted before the
    // dragged tab is taken out), shown as a marker while dragging, applied on the drop.
    int dropIndexAt(QPoint globalPos) const;
    void dragMoved(QPoint globalPos);
    void dropChip(SessionChip *chip, QPoint globalPos);

    // The index last scrolled into view (-1 before the first).
    int lastScrolledTab() const { return m_lastScrolledTab; }

    // As tall as the chips, as wide as the toolbar gives.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void scrollActiveIntoView();

    AppState &m_app;
    Clock &m_clock;
    TabActions m_actions;
    ShellTheme m_theme;
    QSet<QString> m_bells;
    QWidget *m_body;
    QList<QPointer<SessionChip>> m_chips;
    int m_dropIndex = -1;
    int m_lastScrolledTab = -1;
    QPointer<QVariantAnimation> m_scrollAnimation;
    QString m_themeSignature;

    friend class StripBody;
};

// The sessions sheet's content; it rebuilds itself on every change of AppState.
class SessionsSheet : public QWidget {
    Q_OBJECT
public:
    SessionsSheet(AppState &app, Clock &clock, const ShellTheme &theme, TabActions actions, kit::ModalDialog *dialog,
                  QWidget *parent = nullptr);

private:
    void rebuild();

    AppState &m_app;
    Clock &m_clock;
    ShellTheme m_theme;
    TabActions m_actions;
    QPointer<kit::ModalDialog> m_dialog;
    QWidget *m_rows = nullptr;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace qo
