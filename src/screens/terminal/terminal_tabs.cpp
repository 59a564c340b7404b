#include "screens/terminal/terminal_tabs.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/screen_guard.h"
#include "screens/terminal/terminal_labels.h"
#include "services/app/app_state.h"
#include "services/multiexec/multiexec_controller.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("terminal_tabs");
constexpr int kBorder = 2;
constexpr int kScrollLead = 60;
constexpr int kScrollMs = 250;
constexpr int kSheetWidth = 460;

QLabel *iconLabel(const QString &name, const QColor &colour, int size, QWidget *parent = nullptr) {
    auto *label = kit::plainLabel(parent);
    label->setPixmap(kit::icon(name, colour).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    widget->setPalette(pal);
}

QToolButton *flatIconButton(const QString &icon, const QColor &colour, int size) {
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(kit::icon(icon, colour));
    button->setIconSize(QSize(size, size));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QFont smallFont(QFont font, double factor = 0.85) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

}  // namespace

// The strip's row of chips; paints the drop marker while a chip is dragged.
class StripBody : public QWidget {
public:
    explicit StripBody(TabStrip &strip) : m_strip(strip) {}

protected:
    void paintEvent(QPaintEvent *event) override {
        QWidget::paintEvent(event);
        if (m_strip.m_dropIndex < 0) return;
        const QList<SessionChip *> chips = m_strip.chips();
        if (chips.isEmpty()) return;
        const int x = m_strip.m_dropIndex < chips.size() ? chips.at(m_strip.m_dropIndex)->geometry().left() - 1
                                                          : chips.last()->geometry().right() + 1;
        QPainter p(this);
        p.fillRect(QRect(x - 1, 2, 3, height() - 4), kit::uiColors().primary);
    }

private:
    TabStrip &m_strip;
};

// --- SessionChip

SessionChip::SessionChip(TabStrip &strip, std::shared_ptr<SSHSession> session, int index, QWidget *parent)
    : QFrame(parent),
      m_strip(strip),
      m_signature(signatureOf(strip, *session, index)),
      m_session(session),
      m_sessionId(session->id),
      m_index(index) {
    const auto t = AppLocalizations::of();
    AppState &app = strip.app();
    const ShellTheme &theme = strip.theme();
    const QColor foreground = themeColor(theme.foreground);
    const QColor primary = kit::uiColors().primary;
    const SSHConnection &c = session->connection;
    m_active = app.isSessionTabActive(index);
    if (c.colorValue) m_topColour = themeColor(static_cast<quint32>(*c.colorValue));

    setObjectName(QStringLiteral("session-tab"));
    setAccessibleName(sessionLabel(*session));
    setToolTip(kit::plainToolTip(sessionLabel(*session) + QLatin1Char('\n') + sessionSubtitle(*session)));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, kBorder + 3, 4, kBorder + 3);
    row->setSpacing(5);

    m_state = iconLabel(sessionStateIcon(session->state), sessionStateColor(session->state, theme),
                        session->state == SessionState::connected ? 9 : 13);
    m_state->setObjectName(QStringLiteral("tab-state"));
    m_state->setAccessibleName(sessionStateIcon(session->state));
    row->addWidget(m_state);

    if (strip.bells().contains(m_sessionId) && !m_active) {
        m_bell = iconLabel(QStringLiteral("notifications_active"), themeColor(theme.yellow), 14);
        m_bell->setObjectName(QStringLiteral("tab-bell"));
        row->addWidget(m_bell);
    }

    m_name = kit::plainLabel(tabName(c.name));
    m_name->setObjectName(QStringLiteral("tab-name"));
    setTextColour(m_name, m_active ? foreground : kit::withAlpha(foreground, 0.6));
    row->addWidget(m_name);

    if (session->state == SessionState::connected && session->connectedAt) {
        auto *uptime = new UptimeLabel(*session->connectedAt, strip.clock());
        uptime->setFont(smallFont(monospaceFont()));
        setTextColour(uptime, themeColor(theme.green));
        m_uptime = uptime;
        row->addWidget(uptime);
        if (m_active) {
            m_latency = kit::plainLabel();
            m_latency->setObjectName(QStringLiteral("tab-latency"));
            m_latency->setFont(smallFont(font()));
            row->addWidget(m_latency);
            showLatency(session->latencyMs.value());
            QPointer<SessionChip> guard(this);
            m_latencySubscription = session->latencyMs.subscribe([guard](const std::optional<int> &ms) {
                if (guard) guard->showLatency(ms);
            });
        }
    }

    if (session->state == SessionState::connected && app.sessions().size() >= 2) {
        const bool on = session->broadcast;
        const int count = app.broadcastTabCount();
        m_broadcast = flatIconButton(QStringLiteral("cell_tower"), on ? primary : kit::withAlpha(foreground, 0.45), 16);
        m_broadcast->setObjectName(QStringLiteral("tab-broadcast"));
        m_broadcast->setCheckable(true);
        m_broadcast->setChecked(on);
        const QString tip = on ? t->broadcastTabOnTooltip(count) : t->broadcastTabOffTooltip();
        m_broadcast->setToolTip(tip);
        m_broadcast->setAccessibleName(tip);
        connect(m_broadcast, &QToolButton::clicked, this, [this] {
            guardedRun(kComponent, "broadcast", [&] {
                const int i = m_index;
                m_strip.app().toggleBroadcast(i);
            });
        });
        row->addWidget(m_broadcast);
        if (on && count >= 2) {
            m_broadcastCount = kit::plainLabel(QString::number(count), m_broadcast);
            m_broadcastCount->setObjectName(QStringLiteral("tab-broadcast-count"));
            m_broadcastCount->setAlignment(Qt::AlignCenter);
            m_broadcastCount->setFont(smallFont(font(), 0.7));
            m_broadcastCount->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 0 3px; }")
                                                .arg(kit::uiColors().onPrimary.name(), primary.name()));
            m_broadcastCount->adjustSize();
        }
    }

    m_close = flatIconButton(QStringLiteral("close"), kit::withAlpha(foreground, 0.7), 14);
    m_close->setObjectName(QStringLiteral("tab-close"));
    m_close->setAccessibleName(t->actionClose());
    m_close->setToolTip(t->actionClose());
    connect(m_close, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "close", [&] {
            if (m_strip.actions().close) m_strip.actions().close(m_sessionId, {});
        });
    });
    row->addWidget(m_close);
    placeBadge();
}

QString SessionChip::signatureOf(const TabStrip &strip, const SSHSession &session, int index) {
    const AppState &app = strip.app();
    const SSHConnection &c = session.connection;
    const bool connected = session.state == SessionState::connected;
    const bool manyTabs = app.sessions().size() >= 2;
    return QStringList{session.id,
                       QString::number(index),
                       QString::number(app.isSessionTabActive(index)),
                       QString::number(static_cast<int>(session.state)),
                       QString::number(strip.bells().contains(session.id)),
                       c.name,
                       c.host,
                       c.username,
                       QString::number(c.port),
                       c.colorValue ? QString::number(*c.colorValue) : QString(),
                       session.connectedAt ? session.connectedAt->toIsoString() : QString(),
                       QString::number(connected && manyTabs),
                       QString::number(session.broadcast),
                       QString::number(session.broadcast ? app.broadcastTabCount() : 0)}
        .join(QChar(0x1f));
}

void SessionChip::showLatency(const std::optional<int> &ms) {
    if (!m_latency) return;
    if (!ms) {
        m_latency->clear();
        m_latency->hide();
        return;
    }
    m_latency->setText(latencyText(*ms));
    setTextColour(m_latency, latencyColor(*ms, m_strip.theme()));
    m_latency->show();
}

void SessionChip::placeBadge() {
    if (!m_broadcastCount || !m_broadcast) return;
    m_broadcastCount->move(m_broadcast->width() - m_broadcastCount->width(), 0);
    m_broadcastCount->raise();
}

void SessionChip::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    placeBadge();
}

void SessionChip::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    const QColor foreground = themeColor(m_strip.theme().foreground);
    if (m_active) p.fillRect(rect(), kit::withAlpha(foreground, 0.08));
    if (m_topColour) p.fillRect(QRect(0, 0, width(), kBorder), *m_topColour);
    if (m_active) p.fillRect(QRect(0, height() - kBorder, width(), kBorder), kit::uiColors().primary);
    p.fillRect(QRect(width() - 1, 6, 1, height() - 12), kit::withAlpha(foreground, 0.12));
    QFrame::paintEvent(event);
}

void SessionChip::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() == Qt::RightButton) {
        const QString id = m_sessionId;
        const QPoint at = event->globalPosition().toPoint();
        guardedRun(kComponent, "menu", [&] {
            if (m_strip.actions().menu) m_strip.actions().menu(id, at);
        });
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position();
        m_dragging = false;
    }
}

void SessionChip::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!m_pressPos || !(event->buttons() & Qt::LeftButton)) return;
    if (!m_dragging && (event->position() - *m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (m_dragging) m_strip.dragMoved(event->globalPosition().toPoint());
}

void SessionChip::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !m_pressPos) return;
    const bool dragged = m_dragging;
    m_pressPos.reset();
    m_dragging = false;
    setCursor(Qt::PointingHandCursor);
    const QPoint global = event->globalPosition().toPoint();
    guardedRun(kComponent, "tap", [&] {
        if (dragged) {
            m_strip.dropChip(this, global);  // may rebuild the strip: nothing of this chip after it
            return;
        }
        if (!rect().contains(event->position().toPoint())) return;
        if (m_active) {
            if (m_strip.actions().menu) m_strip.actions().menu(m_sessionId, global);
        } else {
            m_strip.app().setActiveTab(m_index);
        }
    });
}

// --- ToolChip

ToolChip::ToolChip(Options options, Clock &clock, QWidget *parent) : QFrame(parent), m_options(std::move(options)) {
    setObjectName(m_options.key);
    setAccessibleName(m_options.label);
    setCursor(Qt::PointingHandCursor);
    const QColor colour = themeColor(m_options.colour);
    const QColor shown = m_options.shown ? colour : kit::withAlpha(colour, 0.6);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, kBorder + 3, 4, kBorder + 3);
    row->setSpacing(5);
    row->addWidget(iconLabel(m_options.icon, shown, 14));
    auto *label = kit::plainLabel(m_options.label);
    setTextColour(label, shown);
    if (m_options.shown) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    row->addWidget(label);
    if (m_options.count) {
        auto *badge = kit::plainLabel(QString::number(*m_options.count));
        badge->setObjectName(QStringLiteral("tool-tab-count"));
        badge->setFont(smallFont(font(), 0.75));
        badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 0 4px; }")
                                 .arg(kit::uiColors().onPrimary.name(), colour.name()));
        row->addWidget(badge);
    }
    if (m_options.openedAt) {
        auto *uptime = new UptimeLabel(*m_options.openedAt, clock);
        uptime->setFont(smallFont(monospaceFont()));
        setTextColour(uptime, m_options.uptimeColour);
        row->addWidget(uptime);
    }
    auto *close = flatIconButton(QStringLiteral("close"), kit::withAlpha(colour, 0.8), 14);
    if (!m_options.closeKey.isEmpty()) close->setObjectName(m_options.closeKey);
    close->setAccessibleName(AppLocalizations::of()->actionClose());
    connect(close, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "tool close", [&] {
            if (m_options.close) m_options.close();
        });
    });
    row->addWidget(close);
}

void ToolChip::paintEvent(QPaintEvent *event) {
    if (m_options.shown) {
        QPainter p(this);
        p.fillRect(QRect(0, height() - kBorder, width(), kBorder), themeColor(m_options.colour));
    }
    QFrame::paintEvent(event);
}

void ToolChip::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    guardedRun(kComponent, "tool tap", [&] {
        if (m_options.activate) m_options.activate();
    });
}

// --- TabStrip

TabStrip::TabStrip(AppState &app, Clock &clock, TabActions actions, QWidget *parent)
    : QScrollArea(parent), m_app(app), m_clock(clock), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("tab-strip"));
    // A click on a tab must not pull the keyboard away from the terminal.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_body = new StripBody(*this);
    m_body->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    setWidget(m_body);
    viewport()->setAutoFillBackground(false);
}

void TabStrip::rebuild(const ShellTheme &theme, const QSet<QString> &bells, bool wide) {
    m_theme = theme;
    m_bells = bells;
    m_dropIndex = -1;
    auto *row = static_cast<QHBoxLayout *>(m_body->layout());
    const QList<SessionChip *> previous = chips();
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *w = item->widget(); w && !previous.contains(qobject_cast<SessionChip *>(w))) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // Chips that would show the same keep their widgets (a tab switch renews two chips, not all).
    const QString themeSignature = QString::number(theme.background) + QLatin1Char('|') +
                                   QString::number(theme.foreground) + QLatin1Char('|') +
                                   kit::uiColors().primary.name();
    QHash<QString, SessionChip *> reusable;
    if (themeSignature == m_themeSignature) {
        for (SessionChip *chip : chips()) reusable.insert(chip->signature(), chip);
    }
    m_themeSignature = themeSignature;
    m_chips.clear();
    const auto sessions = m_app.sessions();
    for (int i = 0; i < sessions.size(); ++i) {
        SessionChip *chip = reusable.take(SessionChip::signatureOf(*this, *sessions.at(i), i));
        if (!chip) chip = new SessionChip(*this, sessions.at(i), i, m_body);
        m_chips.append(chip);
        row->addWidget(chip);
    }
    for (SessionChip *old : std::as_const(reusable)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (m_app.multitailController()) {
        row->addWidget(new ToolChip({.key = QStringLiteral("multitail-tab-chip"),
                                     .closeKey = {},
                                     .icon = QStringLiteral("terminal"),
                                     .label = QStringLiteral("Multitail"),
                                     .colour = 0xFFE06C75,
                                     .uptimeColour = kit::uiColors().warning,
                                     .shown = m_app.showMultitail(),
                                     .count = std::nullopt,
                                     .openedAt = m_app.multitailOpenedAt(),
                                     .activate = [this] { m_app.activateMultitail(); },
                                     .close = [this] { m_app.closeMultitail(); }},
                                    m_clock, m_body));
    }
    if (m_app.sqliteController()) {
        row->addWidget(new ToolChip({.key = QStringLiteral("sqlite-tab-chip"),
                                     .closeKey = {},
                                     .icon = QStringLiteral("storage"),
                                     .label = QStringLiteral("SQLite"),
                                     .colour = 0xFFC678DD,
                                     .uptimeColour = themeColor(0xFFC678DD),
                                     .shown = m_app.showSqlite(),
                                     .count = std::nullopt,
                                     .openedAt = m_app.sqliteOpenedAt(),
                                     .activate = [this] { m_app.activateSqlite(); },
                                     .close = [this] { m_app.closeSqlite(); }},
                                    m_clock, m_body));
    }
    if (m_app.multiexecController().isActive() && wide) {
        row->addWidget(new ToolChip({.key = QStringLiteral("multiexec-tab-chip"),
                                     .closeKey = QStringLiteral("multiexec-tab-close"),
                                     .icon = QStringLiteral("hub"),
                                     .label = QStringLiteral("Multiexec"),
                                     .colour = 0xFF56B6C2,
                                     .uptimeColour = themeColor(0xFF56B6C2),
                                     .shown = m_app.showMultiexec(),
                                     .count = static_cast<int>(m_app.multiexecController().sessions().size()),
                                     .openedAt = m_app.multiexecOpenedAt(),
                                     .activate = [this] { m_app.activateMultiexecTab(); },
                                     .close = [this] { m_app.closeMultiexecTab(); }},
                                    m_clock, m_body));
    }
    row->addStretch(1);
    scrollActiveIntoView();
}

QSize TabStrip::sizeHint() const { return {240, minimumSizeHint().height()}; }

QSize TabStrip::minimumSizeHint() const {
    // The height of a chip even while there is none, so the toolbar does not jump.
    static const int chipHeight = [] {
        QToolButton probe;
        probe.setIconSize(QSize(16, 16));
        return probe.sizeHint().height() + 2 * (kBorder + 3);
    }();
    return {0, std::max(chipHeight, m_body->sizeHint().height())};
}

QList<SessionChip *> TabStrip::chips() const {
    QList<SessionChip *> out;
    for (const auto &chip : m_chips) {
        if (chip) out.append(chip);
    }
    return out;
}

SessionChip *TabStrip::chipFor(const QString &sessionId) const {
    for (SessionChip *chip : chips()) {
        if (chip->sessionId() == sessionId) return chip;
    }
    return nullptr;
}

int TabStrip::dropIndexAt(QPoint globalPos) const {
    const int x = m_body->mapFromGlobal(globalPos).x();
    int index = 0;
    for (SessionChip *chip : chips()) {
        if (chip->geometry().center().x() < x) ++index;
    }
    return index;
}

void TabStrip::dragMoved(QPoint globalPos) {
    const int index = dropIndexAt(globalPos);
    if (index == m_dropIndex) return;
    m_dropIndex = index;
    m_body->update();
}

void TabStrip::dropChip(SessionChip *chip, QPoint globalPos) {
    const int from = chip->index();
    const int to = dropIndexAt(globalPos);
    m_dropIndex = -1;
    m_body->update();
    m_app.reorderSessions(from, to);
}

void TabStrip::scrollActiveIntoView() {
    const int index = m_app.activeIndex();
    if (index == m_lastScrolledTab) return;
    m_lastScrolledTab = index;
    QPointer<TabStrip> guard(this);
    // After the layout has placed the new chips.
    QMetaObject::invokeMethod(
        this,
        [guard, index] {
            if (!guard) return;
            const QList<SessionChip *> chips = guard->chips();
            if (index < 0 || index >= chips.size()) return;
            QScrollBar *bar = guard->horizontalScrollBar();
            const int target = std::clamp(chips.at(index)->x() - kScrollLead, bar->minimum(), bar->maximum());
            if (guard->m_scrollAnimation) guard->m_scrollAnimation->stop();
            auto *animation = new QVariantAnimation(guard);
            animation->setDuration(kScrollMs);
            animation->setEasingCurve(QEasingCurve::OutCubic);
            animation->setStartValue(bar->value());
            animation->setEndValue(target);
            connect(animation, &QVariantAnimation::valueChanged, bar,
                    [bar](const QVariant &value) { bar->setValue(value.toInt()); });
            guard->m_scrollAnimation = animation;
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        },
        Qt::QueuedConnection);
}

// --- SessionsSheet

SessionsSheet::SessionsSheet(AppState &app, Clock &clock, const ShellTheme &theme, TabActions actions,
                             kit::ModalDialog *dialog, QWidget *parent)
    : QWidget(parent), m_app(app), m_clock(clock), m_theme(theme), m_actions(std::move(actions)), m_dialog(dialog) {
    setObjectName(QStringLiteral("sessions-sheet"));
    setMinimumWidth(kSheetWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    m_rows = new QWidget;
    column->addWidget(m_rows);
    column->addStretch(1);
    new QVBoxLayout(m_rows);
    m_rows->layout()->setContentsMargins(0, 0, 0, 0);
    m_rows->layout()->setSpacing(0);
    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "sheet", [&] { rebuild(); }); });
    rebuild();
}

void SessionsSheet::rebuild() {
    m_subscriptions.clear();
    auto *column = static_cast<QVBoxLayout *>(m_rows->layout());
    clearLayout(column);
    const auto t = AppLocalizations::of();
    const auto sessions = m_app.sessions();
    const QColor foreground = themeColor(m_theme.foreground);
    for (int i = 0; i < sessions.size(); ++i) {
        const auto &s = sessions.at(i);
        const QString id = s->id;
        auto *rowWidget = new ClickRow([this, id] {
            guardedRun(kComponent, "sheet select", [&] {
                const auto list = m_app.sessions();
                for (int n = 0; n < list.size(); ++n) {
                    if (list.at(n)->id == id) {
                        m_app.setActiveTab(n);
                        break;
                    }
                }
                if (m_dialog) m_dialog->accept();
            });
        });
        rowWidget->setObjectName(QStringLiteral("sessions-sheet-row"));
        rowWidget->setAccessibleName(s->connection.name);
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(8, 4, 4, 4);
        row->addWidget(iconLabel(sessionStateIcon(s->state), sessionStateColor(s->state, m_theme),
                                 s->state == SessionState::connected ? 9 : 13));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto *title = kit::plainLabel(s->connection.name);
        title->setObjectName(QStringLiteral("sessions-sheet-title"));
        setTextColour(title, foreground);
        if (i == m_app.activeIndex()) {
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
        }
        titleRow->addWidget(title);
        QLabel *cwd = workingDirectoryLabel(*s, m_subscriptions.emplace_back());
        cwd->setObjectName(QStringLiteral("sessions-sheet-cwd"));
        cwd->setFont(smallFont(monospaceFont(), 0.9));
        setTextColour(cwd, kit::withAlpha(foreground, 0.6));
        titleRow->addWidget(cwd);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        QLabel *subtitle = nullptr;
        if (s->state == SessionState::connected && s->connectedAt) {
            subtitle = new UptimeLabel(*s->connectedAt, m_clock);
        } else {
            subtitle = kit::plainLabel(s->connection.username + QLatin1Char('@') + s->connection.host);
            subtitle->setObjectName(QStringLiteral("sessions-sheet-subtitle"));
        }
        subtitle->setFont(smallFont(subtitle->font()));
        setTextColour(subtitle, kit::withAlpha(foreground, 0.6));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto *close = flatIconButton(QStringLiteral("close"), kit::withAlpha(foreground, 0.7), 16);
        close->setObjectName(QStringLiteral("sessions-sheet-close"));
        close->setAccessibleName(t->actionClose());
        connect(close, &QToolButton::clicked, this, [this, id] {
            guardedRun(kComponent, "sheet close", [&] {
                if (m_actions.close) m_actions.close(id, m_dialog);
            });
        });
        row->addWidget(close);
        column->addWidget(rowWidget);
    }
}

}  // namespace qo
