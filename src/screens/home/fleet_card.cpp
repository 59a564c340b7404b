#include "screens/home/fleet_card.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "services/monitor/metrics_alerts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/monitor/fleet_status.h"
#include "widgets/monitor/metric_gauges.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("fleet card");

void run(const std::function<void()> &action, const char *what) {
    if (!action) return;
    try {
        action();
    } catch (const std::exception &e) {
        debugLog(kComponent, QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace

QString FleetCard::cardKey(const QString &id) { return fleetKeys::card(id); }
QString FleetCard::ringsKey(const QString &id) { return fleetKeys::rings(id); }
QString FleetCard::statusKey(const QString &id) { return fleetKeys::status(id); }

FleetCard::FleetCard(FleetHostPtr host, Actions actions, MetricsAlerts *alerts, std::optional<QSet<AlertMetric>> firing,
                     QWidget *parent)
    : QFrame(parent), m_host(std::move(host)), m_actions(std::move(actions)), m_alerts(alerts) {
    const QString &id = m_host->connection.id;
    const auto texts = AppLocalizations::of();
    setObjectName(cardKey(id));
    setFixedSize(kWidth, kHeight);
    setFrameShape(QFrame::StyledPanel);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);

    auto *title = new QHBoxLayout;
    title->setSpacing(4);
    m_name = kit::plainLabel(this);
    m_name->setObjectName(QStringLiteral("fleet-name"));
    QFont f = m_name->font();
    f.setWeight(QFont::DemiBold);
    m_name->setFont(f);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->addWidget(m_name, 1);
    m_alert = new QLabel(this);
    m_alert->setObjectName(QStringLiteral("fleet-alert"));
    m_alert->setPixmap(kit::icon(QStringLiteral("warning"), kit::uiColors().error).pixmap(16, 16));
    title->addWidget(m_alert);
    column->addLayout(title);

    m_status = new QToolButton(this);
    m_status->setObjectName(statusKey(id));
    m_status->setPopupMode(QToolButton::InstantPopup);
    m_status->setAutoRaise(true);
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(2, 2, 2, 2);
    statusRow->setSpacing(4);
    m_statusIcon = new QLabel(m_status);
    m_statusText = kit::plainLabel(m_status);
    m_statusText->setObjectName(QStringLiteral("fleet-status-text"));
    m_statusText->setWordWrap(true);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addWidget(m_statusText, 1);
    auto *menu = new QMenu(m_status);
    QAction *connectAction = menu->addAction(texts->fleetConnect());
    connectAction->setObjectName(QStringLiteral("fleet-connect"));
    QAction *disconnectAction = menu->addAction(texts->fleetDisconnect());
    disconnectAction->setObjectName(QStringLiteral("fleet-disconnect"));
    connect(connectAction, &QAction::triggered, this, [this] { run(m_actions.onConnect, "connect"); });
    connect(disconnectAction, &QAction::triggered, this, [this] { run(m_actions.onDisconnect, "disconnect"); });
    m_status->setMenu(menu);
    column->addWidget(m_status);
    column->addStretch(1);

    m_ringRow = new QWidget(this);
    m_ringRow->setObjectName(ringsKey(id));
    auto *rings = new QHBoxLayout(m_ringRow);
    rings->setContentsMargins(0, 0, 0, 0);
    for (RowMetric metric : kRowMetrics) {
        auto *ring = new MetricRing(46, m_ringRow);
        ring->setLabel(rowMetricLabel(*texts, metric));
        ring->setFixedSize(46, 46);
        m_rings << ring;
        rings->addWidget(ring);
    }
    column->addWidget(m_ringRow);
    refresh(std::move(firing));
}

void FleetCard::refresh(std::optional<QSet<AlertMetric>> firing) {
    ++m_refreshes;
    const auto texts = AppLocalizations::of();
    const FleetHost &h = *m_host;
    QFontMetrics fm(m_name->font());
    m_name->setText(fm.elidedText(h.connection.name, Qt::ElideRight, kWidth - 40));
    m_name->setToolTip(kit::plainToolTip(h.connection.name));

    QSet<AlertMetric> shownFiring = firing.value_or(QSet<AlertMetric>());
    if (shownFiring.isEmpty() && m_alerts) shownFiring = m_alerts->firingFor(h.connection.id);
    QStringList labels;
    for (AlertMetric m :
         {AlertMetric::cpu, AlertMetric::memory, AlertMetric::swap, AlertMetric::disk, AlertMetric::load}) {
        if (shownFiring.contains(m)) labels << alertMetricLabel(*texts, m);
    }
    m_alert->setVisible(!labels.isEmpty());
    m_alert->setToolTip(labels.isEmpty() ? QString() : texts->monitorAlertFiring(labels.join(QStringLiteral(", "))));

    const MonitorState state = h.state();
    const QColor colour = fleetStateColour(state);
    const QString status = fleetStatusText(*texts, h);
    m_statusIcon->setPixmap(kit::icon(fleetStatusIconName(h), colour).pixmap(14, 14));
    const bool failing = state == MonitorState::error || h.authFailed();
    QFont sf = font();
    sf.setPointSizeF(sf.pointSizeF() * (failing ? 0.75 : 0.9));
    m_statusText->setFont(sf);
    const int lines = failing ? 4 : 2;
    m_statusText->setMaximumHeight(QFontMetrics(sf).lineSpacing() * lines);
    m_statusText->setText(status);
    QPalette p = m_statusText->palette();
    p.setColor(QPalette::WindowText, colour);
    m_statusText->setPalette(p);
    m_status->setToolTip(kit::plainToolTip(status));
    m_status->setAccessibleName(status);
    setAccessibleName(h.connection.name + QStringLiteral(", ") + status);

    const FleetShownSample shown = fleetShownSample(h);
    for (int i = 0; i < m_rings.size(); ++i) {
        const RowMetric metric = kRowMetrics[i];
        const std::optional<double> v = shown.sample ? rowMetricValue(metric, *shown.sample) : std::nullopt;
        m_rings[i]->setValue(v);
        m_rings[i]->setSeverity(v ? rowMetricSeverity(metric, *v) : MetricSeverity::normal);
    }
    if (shown.dimmed != m_dimmed) {
        m_dimmed = shown.dimmed;
        if (m_dimmed) {
            auto *effect = new QGraphicsOpacityEffect(m_ringRow);
            effect->setOpacity(0.45);
            m_ringRow->setGraphicsEffect(effect);
        } else {
            m_ringRow->setGraphicsEffect(nullptr);
        }
    }
}

void FleetCard::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) run(m_actions.onTap, "tap");
    QFrame::mouseReleaseEvent(event);
}

void FleetCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        run(m_actions.onTap, "tap");
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace qo
