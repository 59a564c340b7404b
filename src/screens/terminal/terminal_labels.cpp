#include "screens/terminal/terminal_labels.h"

#include "l10n/app_localizations.h"
#include "platform/terminal/terminal_emulator.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "utils/ui/screen_helpers.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

// Latency "fair" is amber whatever the theme: the theme's yellow is often too close to its green.
constexpr quint32 kAmber = 0xFFFFB300;

}  // namespace

QString sessionSubtitle(const SSHSession &session) {
    const SSHConnection &c = session.connection;
    return c.username + QLatin1Char('@') + c.host + QLatin1Char(':') + QString::number(c.port);
}

QString sessionLabel(const SSHSession &session) {
    const QString name = session.connection.name.trimmed();
    return name.isEmpty() ? sessionSubtitle(session) : name;
}

QString shortRemotePath(const QString &path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return {};
    const QStringList pieces = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 3) return trimmed;
    return QStringLiteral("…/") + pieces.at(pieces.size() - 2) + QLatin1Char('/') + pieces.last();
}

std::optional<SessionState> connectionSessionState(const QString &connectionId,
                                                   const QList<std::shared_ptr<SSHSession>> &sessions) {
    bool any = false;
    bool connecting = false;
    for (const auto &s : sessions) {
        if (!s || s->connection.id != connectionId) continue;
        any = true;
        if (s->state == SessionState::connected) return SessionState::connected;
        if (s->state == SessionState::connecting) connecting = true;
    }
    if (!any) return std::nullopt;
    return connecting ? SessionState::connecting : SessionState::disconnected;
}

QLabel *workingDirectoryLabel(SSHSession &session, Subscription &following, QWidget *parent) {
    auto *label = kit::plainLabel(parent);
    const auto show = [label](const std::optional<QString> &dir) {
        const QString text = dir && !dir->trimmed().isEmpty() ? shortRemotePath(*dir) : QString();
        label->setText(text);
        label->setVisible(!text.isEmpty());
    };
    show(session.workingDirectory.value());
    QPointer<QLabel> guard(label);
    following = session.workingDirectory.subscribe([guard, show](const std::optional<QString> &dir) {
        if (guard) show(dir);
    });
    return label;
}

QString tabName(const QString &name) {
    if (name.size() <= kTabNameMaxChars) return name;
    return name.left(kTabNameMaxChars) + QStringLiteral("…");
}

LatencyBucket latencyBucket(int ms) {
    if (ms < 80) return LatencyBucket::good;
    if (ms <= 300) return LatencyBucket::fair;
    return LatencyBucket::poor;
}

QColor latencyColor(int ms, const ShellTheme &theme) {
    switch (latencyBucket(ms)) {
    case LatencyBucket::good:
        return kit::withAlpha(themeColor(theme.foreground), 0.7);
    case LatencyBucket::fair:
        return themeColor(kAmber);
    case LatencyBucket::poor:
        break;
    }
    return themeColor(theme.red);
}

QString latencyText(int ms) { return QStringLiteral("· %1 ms").arg(ms); }

QString humanBytes(qint64 count) {
    if (count < 1024) return QString::number(count) + QStringLiteral(" B");
    // One decimal below 10 (the rounded value keeps its decimal, so 9.99 reads 10.0), whole above.
    const auto scaled = [](double value, const char *unit) {
        const QString number = value < 10 ? QString::number(value, 'f', 1) : QString::number(std::llround(value));
        return number + QLatin1Char(' ') + QLatin1String(unit);
    };
    const double k = static_cast<double>(count) / 1024.0;
    if (k < 1024) return scaled(k, "KB");
    return scaled(k / 1024.0, "MB");
}

CommandBarValue insertIntoCommandBar(const CommandBarValue &value, const QString &text) {
    const int length = static_cast<int>(value.text.size());
    const int at = value.selectionStart >= 0 && value.selectionEnd >= 0 ? std::clamp(value.selectionEnd, 0, length)
                                                                          : length;
    const QString before = value.text.left(at);
    const QString after = value.text.mid(at);
    const QString inserted = (!before.isEmpty() && !before.endsWith(QLatin1Char(' ')) ? QStringLiteral(" ") : QString())
                             + text;
    const int caret = static_cast<int>(before.size() + inserted.size());
    return {before + inserted + after, caret, caret};
}

void submitCommand(TerminalEmulator &terminal, const QString &text) {
    if (!text.isEmpty()) terminal.textInput(text);
    terminal.textInput(QStringLiteral("\r"));
}

double clampSplitFraction(double fraction) { return std::clamp(fraction, kSplitMinFraction, kSplitMaxFraction); }

bool shouldUseRowSplit(QSizeF size) { return size.width() >= size.height(); }

double draggedSplitFraction(double fraction, double delta, double mainLength) {
    if (mainLength <= kSplitDividerThickness) return fraction;
    return clampSplitFraction(fraction + delta / (mainLength - kSplitDividerThickness));
}

QColor themeColor(quint32 argb) { return QColor::fromRgba(argb); }

QColor sessionStateColor(SessionState state, const ShellTheme &theme) {
    switch (state) {
    case SessionState::connected:
        return themeColor(theme.green);
    case SessionState::connecting:
        return kit::uiColors().warning;
    case SessionState::disconnected:
    case SessionState::error:
        break;
    }
    return themeColor(theme.red);
}

QString sessionStateIcon(SessionState state) {
    switch (state) {
    case SessionState::connected:
        return QStringLiteral("circle");
    case SessionState::connecting:
        return QStringLiteral("pending");
    case SessionState::disconnected:
    case SessionState::error:
        break;
    }
    return QStringLiteral("error");
}

// --- ClickRow

ClickRow::ClickRow(std::function<void()> onClick, QWidget *parent) : QFrame(parent), m_onClick(std::move(onClick)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ClickRow::mousePressEvent(QMouseEvent *event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickRow::mouseReleaseEvent(QMouseEvent *event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click && m_onClick) guardedRun(QStringLiteral("terminal_lists"), "row", m_onClick);
}

void ClickRow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (m_onClick) guardedRun(QStringLiteral("terminal_lists"), "row", m_onClick);
        return;
    }
    QFrame::keyPressEvent(event);
}

void ClickRow::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QFrame::enterEvent(event);
}

void ClickRow::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QFrame::leaveEvent(event);
}

void ClickRow::paintEvent(QPaintEvent *event) {
    if (m_hovered || hasFocus()) {
        QPainter p(this);
        p.fillRect(rect(), kit::withAlpha(palette().color(QPalette::WindowText), hasFocus() ? 0.10 : 0.06));
    }
    QFrame::paintEvent(event);
}

// --- UptimeLabel

UptimeLabel::UptimeLabel(DateTime start, Clock &clock, QWidget *parent)
    : QLabel(parent), m_start(start), m_clock(clock), m_timer(clock.createTimer()) {
    setObjectName(QStringLiteral("uptime"));
    m_timer->onTimeout = [this] {
        if (isVisible()) refresh();
    };
    m_timer->start(std::chrono::seconds(1), false);
    refresh();
}

UptimeLabel::~UptimeLabel() { m_timer->stop(); }

void UptimeLabel::refresh() {
    const qint64 us = m_clock.nowUtc().microsecondsSinceEpoch() - m_start.toUtc().microsecondsSinceEpoch();
    setText(formatHms(std::chrono::microseconds(us)));
}

void UptimeLabel::showEvent(QShowEvent *event) {
    refresh();
    QLabel::showEvent(event);
}

// --- ActiveSessionsView

ActiveSessionsView::ActiveSessionsView(QList<std::shared_ptr<SSHSession>> sessions, const ShellTheme &theme,
                                       std::function<void(int)> select, std::function<void()> multiexec,
                                       QWidget *parent)
    : QWidget(parent) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &ui = kit::uiColors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (sessions.size() > 1) {
        auto *entry = new ClickRow([multiexec] {
            if (multiexec) multiexec();
        });
        entry->setObjectName(QStringLiteral("multiexec-panel-button"));
        entry->setAccessibleName(t->multiexecButtonLabel());
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(12, 4, 12, 4);
        auto *icon = kit::plainLabel();
        icon->setPixmap(kit::icon(u"hub", ui.primary).pixmap(20, 20));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = kit::plainLabel(t->multiexecButtonLabel());
        QFont medium = title->font();
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, ui.primary);
        title->setPalette(pal);
        auto *subtitle = kit::plainLabel(t->multiexecAdd());
        QFont small = subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        subtitle->setFont(small);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        column->addWidget(entry);
    }
    for (int i = 0; i < sessions.size(); ++i) {
        const auto &s = sessions.at(i);
        auto *rowWidget = new ClickRow([select, i] {
            if (select) select(i);
        });
        rowWidget->setObjectName(QStringLiteral("active-session-row"));
        rowWidget->setAccessibleName(sessionLabel(*s));
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(12, 6, 6, 6);
        auto *dot = kit::plainLabel();
        dot->setPixmap(kit::icon(u"circle", sessionStateColor(s->state, theme)).pixmap(10, 10));
        row->addWidget(dot);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *titleRow = new QHBoxLayout;
        auto *title = kit::plainLabel(sessionLabel(*s));
        title->setObjectName(QStringLiteral("active-session-title"));
        title->setMinimumWidth(20);
        titleRow->addWidget(title, 0);
        QLabel *cwd = workingDirectoryLabel(*s, m_subscriptions.emplace_back());
        cwd->setObjectName(QStringLiteral("active-session-cwd"));
        QFont mono = monospaceFont();
        mono.setPointSizeF(mono.pointSizeF() * 0.85);
        cwd->setFont(mono);
        dimLabel(cwd);
        titleRow->addWidget(cwd, 0);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        if (!s->connection.name.trimmed().isEmpty()) {
            auto *subtitle = kit::plainLabel(sessionSubtitle(*s));
            subtitle->setObjectName(QStringLiteral("active-session-subtitle"));
            dimLabel(subtitle);
            texts->addWidget(subtitle);
        }
        row->addLayout(texts, 1);
        if (s->connection.colorValue) {
            auto *bar = new QFrame;
            bar->setObjectName(QStringLiteral("active-session-colour"));
            bar->setFixedWidth(4);
            bar->setAutoFillBackground(true);
            QPalette pal = bar->palette();
            pal.setColor(QPalette::Window, themeColor(static_cast<quint32>(*s->connection.colorValue)));
            bar->setPalette(pal);
            row->addWidget(bar);
        }
        column->addWidget(rowWidget);
    }
}

}  // namespace qo
