#include "screens/network/port_scanner_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/network/probe_tool_parts.h"
#include "screens/screen_parts.h"
#include "utils/tools/tool_errors.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace qo {

PortScannerScreen::PortScannerScreen(AppState &app, QWidget *parent, const QString &initialHost) : QWidget(parent) {
    Q_UNUSED(app);
    setObjectName(QStringLiteral("port-scanner"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *layout = nullptr;
    QWidget *page = probeToolPage(t->toolPortScannerTitle(), &layout, {}, false);

    m_host = formLineEdit(QStringLiteral("192.168.1.1"));
    m_host->setText(initialHost);
    m_host->setFont(monospaceFont());
    m_host->setAccessibleName(t->portScanHost());
    layout->addWidget(new FormField(t->portScanHost(), m_host));

    m_preset = new kit::ChipRow(kit::ChipRow::Mode::single);
    m_preset->addChip(QStringLiteral("common"), t->portScanPresetCommon());
    m_preset->addChip(QStringLiteral("custom"), t->portScanPresetCustom());
    m_preset->setChecked(QStringLiteral("common"), true);
    connect(m_preset, &kit::ChipRow::changed, this, [this](const QString &id, bool checked) {
        if (checked) setCustomPreset(id == QStringLiteral("custom"));
    });
    layout->addWidget(m_preset);

    m_ports = formLineEdit(QStringLiteral("22, 80, 443, 1000-2000"));
    m_ports->setText(QStringLiteral("1-1024"));
    m_ports->setFont(monospaceFont());
    m_ports->setAccessibleName(t->portScanPorts());
    m_portsField = new FormField(t->portScanPorts(), m_ports, t->portScanPortsHint());
    layout->addWidget(m_portsField);

    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("port-scan-start"));
    m_button->setMinimumHeight(40);
    connect(m_button, &QPushButton::clicked, this, [this] { isRunning() ? stop() : start(); });
    layout->addWidget(m_button);

    m_error = kit::plainLabel();
    m_error->setWordWrap(true);
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().error);
    m_error->setPalette(p);
    layout->addWidget(m_error);

    m_bar = new QProgressBar;
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 1000);
    layout->addWidget(m_bar);
    m_progressLine = kit::plainLabel();
    m_progressLine->setObjectName(QStringLiteral("port-scan-progress"));
    dimLabel(m_progressLine);
    layout->addWidget(m_progressLine);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("port-scan-open"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2);
    layout->addWidget(m_list, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    rebuild();
}

PortScannerScreen::~PortScannerScreen() { m_run.reset(); }

void PortScannerScreen::setCustomPreset(bool custom) {
    if (isRunning()) return;
    m_custom = custom;
    m_preset->setChecked(custom ? QStringLiteral("custom") : QStringLiteral("common"), true);
    rebuild();
}

void PortScannerScreen::start() {
    const auto t = AppLocalizations::of();
    const QString host = m_host->text().trimmed();
    if (host.isEmpty()) {
        m_errorText = t->portScanHostRequired();
        rebuild();
        return;
    }
    QList<int> ports;
    if (m_custom) {
        try {
            ports = PortScanner::parsePortSpec(m_ports->text());
        } catch (const ToolFormatError &e) {
            m_errorText = e.message();
            rebuild();
            return;
        }
    } else {
        ports = PortScanner::commonPorts();
    }
    m_found.clear();
    m_list->clear();
    m_progress.reset();
    m_errorText.clear();
    m_run = PortScanner::scan(host, ports, m_options);
    QPointer<PortScannerScreen> self(this);
    m_run->listen(
        [self](const PortScanEvent &event) {
            if (self) self->onEvent(event);
        },
        [self] {
            // Ended by itself: forget the run from the event queue, not inside its own call.
            netToolLater(self, [self] {
                self->m_run.reset();
                self->rebuild();
            });
        });
    rebuild();
}

void PortScannerScreen::stop() {
    if (m_run) m_run->cancel();
    m_run.reset();
    rebuild();
}

void PortScannerScreen::onEvent(const PortScanEvent &event) {
    if (const auto *found = std::get_if<PortScanFound>(&event)) {
        m_found.append(found->port);
        addRow(found->port);
        return;
    }
    m_progress = std::get<PortScanProgressEvent>(event).progress;
    rebuild();
}

void PortScannerScreen::addRow(const OpenPort &port) {
    const QString ms = QString::number(std::llround(static_cast<double>(port.latency.count()) / 1000.0));
    auto *item = new QListWidgetItem(kit::icon(u"lock_open", kit::uiColors().primary),
                                     QString::number(port.port) + QLatin1Char('\n') +
                                         port.service.value_or(QStringLiteral("—")) + QStringLiteral(" · ") + ms +
                                         QStringLiteral(" ms"));
    QFont f = monospaceFont();
    item->setFont(f);
    item->setForeground(kit::uiColors().onSurface);
    m_list->addItem(item);
}

void PortScannerScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const bool running = isRunning();
    m_host->setEnabled(!running);
    m_preset->setEnabled(!running);
    m_portsField->setVisible(m_custom);
    m_ports->setEnabled(!running);
    netToolSetAction(m_button, running ? t->bandwidthStop() : t->bandwidthStart(), running ? u"stop" : u"play_arrow");
    m_error->setText(m_errorText);
    m_error->setVisible(!m_errorText.isEmpty());
    m_bar->setVisible(m_progress.has_value());
    m_progressLine->setVisible(m_progress.has_value());
    if (m_progress) {
        const PortScanProgress &p = *m_progress;
        m_bar->setValue(p.total == 0 ? 0 : static_cast<int>(static_cast<qint64>(p.done) * 1000 / p.total));
        m_progressLine->setText(QString::number(p.done) + QLatin1Char('/') + QString::number(p.total) +
                                QStringLiteral(" · ") + t->portScanOpen(p.open));
    }
    m_list->setVisible(!m_found.isEmpty());
}

}  // namespace qo
