#include "screens/network/ping_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/network/probe_tool_parts.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

int PingSampleModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_samples.size());
}

QVariant PingSampleModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TcpPingSample &s = at(index.row());
    const kit::UiColors &c = kit::uiColors();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            const QString seq = (QLatin1Char('#') + QString::number(s.seq)).leftJustified(7);
            if (s.rtt) return seq + pingDurationText(s.rtt);
            return seq + s.error.value_or(QStringLiteral("failed"));
        }
        case Qt::DecorationRole:
            return s.rtt ? kit::icon(u"check_circle", c.success) : kit::icon(u"cancel", c.error);
        case Qt::ForegroundRole:
            return s.rtt ? c.onSurface : c.error;
        case Qt::FontRole:
            return monospaceFont();
        case Qt::ToolTipRole:
            return s.error.value_or(QString());
        default:
            return {};
    }
}

void PingSampleModel::append(const TcpPingSample &sample) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_samples.push_back(sample);
    endInsertRows();
}

void PingSampleModel::clear() {
    beginResetModel();
    m_samples.clear();
    endResetModel();
}

PingScreen::PingScreen(AppState &app, QWidget *parent, const QString &initialHost, bool autoStart) : QWidget(parent) {
    Q_UNUSED(app);
    setObjectName(QStringLiteral("ping"));
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    QVBoxLayout *layout = nullptr;
    QWidget *page = probeToolPage(t->toolPingTitle(), &layout, {}, false);
    layout->addWidget(noticeBox(QStringLiteral("info"), t->pingTcpInfo(), c.primary));

    auto *row = new QHBoxLayout;
    m_host = formLineEdit(QStringLiteral("1.1.1.1"));
    m_host->setText(initialHost.isEmpty() ? QStringLiteral("1.1.1.1") : initialHost);
    m_host->setAccessibleName(t->pingHost());
    m_port = formLineEdit();
    m_port->setText(QStringLiteral("443"));
    m_port->setAccessibleName(t->portLabel());
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    row->addWidget(new FormField(t->pingHost(), m_host), 3);
    row->addWidget(new FormField(t->portLabel(), m_port), 1);
    layout->addLayout(row);
    connect(m_host, &QLineEdit::returnPressed, this, [this] {
        if (!isRunning()) start();
    });

    m_presets = new kit::ChipRow(kit::ChipRow::Mode::multiple);
    for (int port : {22, 80, 443, 3306, 5432}) m_presets->addChip(QString::number(port), QString::number(port));
    connect(m_presets, &kit::ChipRow::changed, this, [this](const QString &id, bool) {
        m_presets->setChecked(id, false);
        setPortPreset(id.toInt());
    });
    layout->addWidget(m_presets);

    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("ping-start"));
    m_button->setMinimumHeight(40);
    connect(m_button, &QPushButton::clicked, this, [this] { isRunning() ? stop() : start(); });
    layout->addWidget(m_button);

    m_errorBox = probeErrorBox(&m_errorLabel);
    layout->addWidget(m_errorBox);

    m_statsRow = new QWidget;
    auto *stats = new QHBoxLayout(m_statsRow);
    stats->setContentsMargins(0, 4, 0, 4);
    stats->addWidget(probeStat(t->pingStatMin(), &m_min), 1);
    stats->addWidget(probeStat(t->pingStatAvg(), &m_avg), 1);
    stats->addWidget(probeStat(t->pingStatMax(), &m_max), 1);
    stats->addWidget(probeStat(t->pingStatLoss(), &m_loss), 1);
    layout->addWidget(m_statsRow);

    m_model = new PingSampleModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("ping-samples"));
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_list, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    rebuild();

    if (!initialHost.isEmpty() && autoStart) {
        QPointer<PingScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->start();
        });
    }
}

PingScreen::~PingScreen() { m_run.reset(); }

void PingScreen::setError(const QString &text) {
    m_errorText = text;
    setProbeError(m_errorBox, m_errorLabel, text);
}

void PingScreen::setPortPreset(int port) { m_port->setText(QString::number(port)); }

void PingScreen::start() {
    const auto t = AppLocalizations::of();
    const QString host = m_host->text().trimmed();
    if (host.isEmpty()) {
        setError(t->hostRequired());
        return;
    }
    bool ok = false;
    const int port = m_port->text().trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        setError(t->pingInvalidPort());
        return;
    }
    m_model->clear();
    m_stats.clear();
    setError({});
    m_run = TcpPing::ping(host, port, *m_clock);
    QPointer<PingScreen> self(this);
    m_run->listen([self](const TcpPingSample &sample) {
        if (self) self->onSample(sample);
    });
    rebuild();
}

void PingScreen::stop() {
    if (m_run) m_run->cancel();
    m_run.reset();
    rebuild();
}

void PingScreen::onSample(const TcpPingSample &sample) {
    // The list stays anchored at its bottom while the user has not scrolled up.
    QScrollBar *bar = m_list->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    m_model->append(sample);
    m_stats.add(sample);
    if (atBottom) m_list->scrollToBottom();
    rebuild();
}

void PingScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const bool running = isRunning();
    m_host->setEnabled(!running);
    m_port->setEnabled(!running);
    m_presets->setEnabled(!running);
    netToolSetAction(m_button, running ? t->bandwidthStop() : t->bandwidthStart(), running ? u"stop" : u"play_arrow");
    const bool any = m_model->rowCount() > 0;
    m_statsRow->setVisible(any);
    m_list->setVisible(any);
    if (!any) return;
    const TcpPingStats s = m_stats.stats();
    m_min->setText(pingDurationText(s.min));
    m_avg->setText(pingDurationText(s.avg));
    m_max->setText(pingDurationText(s.max));
    m_loss->setText(pingLossText(s));
}

}  // namespace qo
