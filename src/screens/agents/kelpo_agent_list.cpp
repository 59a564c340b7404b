#include "screens/agents/kelpo_agent_list.h"

#include "l10n/app_localizations.h"
#include "screens/list_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("KelpoAgentList");

}  // namespace

QString kelpoStatusLabel(KelpoAgentStatus status) {
    const auto t = AppLocalizations::of();
    switch (status) {
        case KelpoAgentStatus::idle:
            return t->kelpoStatusIdle();
        case KelpoAgentStatus::working:
            return t->kelpoStatusWorking();
        case KelpoAgentStatus::blocked:
            return t->kelpoStatusBlocked();
        case KelpoAgentStatus::done:
            return t->kelpoStatusDone();
        case KelpoAgentStatus::unknown:
            break;
    }
    return t->kelpoStatusUnknown();
}

QColor kelpoStatusColor(KelpoAgentStatus status) {
    const kit::UiColors &c = kit::uiColors();
    switch (status) {
        case KelpoAgentStatus::idle:
            return c.onSurfaceDim.isValid() ? c.onSurfaceDim : c.onSurface;
        // The theme's accent stands for "busy", its success colour for "finished".
        case KelpoAgentStatus::working:
            return c.primary;
        case KelpoAgentStatus::blocked:
            return c.error;
        case KelpoAgentStatus::done:
            return c.success;
        case KelpoAgentStatus::unknown:
            break;
    }
    return kit::withAlpha(c.onSurfaceDim, 0.5);
}

KelpoStatusChip::KelpoStatusChip(KelpoAgentStatus status, QWidget *parent) : QLabel(parent) {
    kit::showPlain(this);
    setObjectName(QStringLiteral("kelpo-status-chip"));
    setText(kelpoStatusLabel(status));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    const QColor colour = kelpoStatusColor(status);
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px; }")
                      .arg(colour.name(QColor::HexArgb), kit::withAlpha(colour, 0.15).name(QColor::HexArgb)));
}

std::vector<KelpoAgent> kelpoDisplayOrder(const std::vector<KelpoAgent> &agents) {
    std::vector<KelpoAgent> out;
    out.reserve(agents.size());
    for (const KelpoAgent &a : agents) {
        if (a.status == KelpoAgentStatus::blocked) out.push_back(a);
    }
    for (const KelpoAgent &a : agents) {
        if (a.status != KelpoAgentStatus::blocked) out.push_back(a);
    }
    return out;
}

KelpoAgentList::KelpoAgentList(std::function<void(const KelpoAgent &)> onOpen, std::function<void()> onRetry,
                               QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_onRetry(std::move(onRetry)) {
    setObjectName(QStringLiteral("kelpo-agent-list"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = scrollingColumn(&m_column, {8, 8, 8, 8}, 2);
    outer->addWidget(scroll);
}

void KelpoAgentList::setState(const std::optional<std::vector<KelpoAgent>> &agents, bool loading) {
    const auto t = AppLocalizations::of();
    clearLayout(m_column);
    if (loading) {
        m_column->addStretch(1);
        m_column->addWidget(busyIndicator(), 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    if (!agents) {
        m_column->addStretch(1);
        m_column->addWidget(centredText(t->kelpoUnavailable(), "kelpo-unavailable"));
        auto *retry = new QPushButton(t->kelpoRetry());
        retry->setObjectName(QStringLiteral("kelpo-retry"));
        retry->setFlat(true);
        connect(retry, &QPushButton::clicked, this, [this] {
            guardedRun(kComponent, "retry", [&] {
                if (m_onRetry) m_onRetry();
            });
        });
        m_column->addWidget(retry, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    if (agents->empty()) {
        m_column->addStretch(1);
        m_column->addWidget(centredText(t->kelpoEmpty(), "kelpo-empty"));
        m_column->addStretch(1);
        return;
    }
    for (const KelpoAgent &agent : kelpoDisplayOrder(*agents)) {
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("kelpo-agent-row"));
        row->setFlat(true);
        row->setAccessibleName(agent.target());
        row->setMinimumHeight(40);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 4, 10, 4);
        line->setSpacing(10);
        auto *icon = kit::plainLabel();
        icon->setObjectName(QStringLiteral("kelpo-agent-icon"));
        const bool blocked = agent.status == KelpoAgentStatus::blocked;
        icon->setProperty("iconName", blocked ? QStringLiteral("priority_high") : QStringLiteral("smart_toy"));
        icon->setPixmap(
            kit::icon(icon->property("iconName").toString(), kelpoStatusColor(agent.status)).pixmap(20, 20));
        line->addWidget(icon);
        auto *name = new ElidedLabel(agent.target());
        name->setObjectName(QStringLiteral("kelpo-agent-target"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name, 1);
        line->addWidget(new KelpoStatusChip(agent.status));
        const KelpoAgent copy = agent;
        connect(row, &QPushButton::clicked, this, [this, copy] {
            guardedRun(kComponent, "open agent", [&] {
                if (m_onOpen) m_onOpen(copy);
            });
        });
        m_column->addWidget(row);
    }
    m_column->addStretch(1);
}

}  // namespace qo
