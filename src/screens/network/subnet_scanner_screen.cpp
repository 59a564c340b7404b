#include "screens/network/subnet_scanner_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/mac_vendor_screen.h"
#include "screens/network/net_tool_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("subnet_scanner");
}

SubnetScanResultTile::SubnetScanResultTile(const SubnetScanResult &result, QWidget *parent) : QFrame(parent) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("subnet-result"));
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    auto *icon = new QLabel;
    icon->setPixmap(kit::icon(u"computer").pixmap(24, 24));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel *title = netToolMonoLabel(result.ip);
    title->setObjectName(QStringLiteral("subnet-result-ip"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    QLabel *name = kit::plainLabel(result.hostname.value_or(QStringLiteral("—")));
    name->setObjectName(QStringLiteral("subnet-result-name"));
    dimLabel(name);
    texts->addWidget(name);
    const qint64 ms = std::llround(double(result.latency.count()) / 1000.0);
    QLabel *detail = kit::plainLabel(QStringLiteral(":%1 · %2 ms").arg(result.port).arg(ms));
    dimLabel(detail);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    auto *lookup = new QToolButton;
    lookup->setObjectName(QStringLiteral("subnet-mac-vendor-") + result.ip);
    lookup->setIcon(kit::icon(u"manage_search"));
    lookup->setToolTip(t->macVendorLookupAction());
    lookup->setAccessibleName(t->macVendorLookupAction());
    const QString ip = result.ip;
    connect(lookup, &QToolButton::clicked, this, [this, ip] { pushPage(this, new MacVendorScreen({}, ip)); });
    row->addWidget(lookup);
}

SubnetScannerScreen::SubnetScannerScreen(QWidget *parent, SubnetScanProbes probes)
    : QWidget(parent), m_probes(std::move(probes)) {
    setObjectName(QStringLiteral("subnet-scanner"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column);
    m_target = formLineEdit(QStringLiteral("192.168.1.0/24"));
    m_target->setObjectName(QStringLiteral("subnet-target"));
    m_target->setFont(monospaceFont());
    m_target->setText(QStringLiteral("192.168.1.0/24"));
    m_target->setAccessibleName(t->subnetTarget());
    column->addWidget(new FormField(t->subnetTarget(), m_target, t->subnetTargetHint()));
    connect(m_target, &QLineEdit::returnPressed, this, [this] {
        guardedRun(kComponent, "start", [this] {
            if (!isScanning()) start();
        });
    });
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("subnet-start-stop"));
    m_button->setMinimumHeight(40);
    connect(m_button, &QPushButton::clicked, this,
            [this] { guardedRun(kComponent, "start/stop", [this] { isScanning() ? stop() : start(); }); });
    column->addWidget(m_button);
    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body);
    column->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolSubnetScannerTitle(), new ToolContentWrap(scroll), {}));
    rebuild();
}

SubnetScannerScreen::~SubnetScannerScreen() { m_subscription.cancel(); }

void SubnetScannerScreen::start() {
    QStringList addresses;
    try {
        addresses = SubnetScanner::expandTarget(m_target->text());
    } catch (const ToolFormatError &e) {
        m_error = e.message();
        rebuild();
        return;
    }
    m_results.clear();
    m_progress.reset();
    m_error.clear();
    QPointer<SubnetScannerScreen> self(this);
    auto run = SubnetScanner::scan(addresses, m_probes);
    m_subscription = run->listen(
        [self](const SubnetScanEvent &event) {
            if (!self) return;
            if (const auto *found = std::get_if<SubnetScanFound>(&event)) {
                self->m_results.append(found->result);
            } else {
                self->m_progress = std::get<SubnetScanProgressEvent>(event).progress;
            }
            self->rebuild();
        },
        [self](std::exception_ptr error) {
            if (!self) return;
            self->m_error = netToolFailureText(error);
            self->m_subscription = Subscription();
            self->rebuild();
        },
        [self] {
            // Leave the subscription object alone while its own callback runs; drop it after.
            netToolLater(self, [self] {
                self->m_subscription = Subscription();
                self->rebuild();
            });
        });
    rebuild();
}

void SubnetScannerScreen::stop() {
    m_subscription.cancel();
    rebuild();
}

void SubnetScannerScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const bool scanning = isScanning();
    m_target->setEnabled(!scanning);
    netToolSetAction(m_button, scanning ? t->bandwidthStop() : t->bandwidthStart(), scanning ? u"stop" : u"play_arrow");
    clearLayout(m_body);
    if (!m_error.isEmpty()) m_body->addWidget(netToolErrorLine(m_error));
    if (m_progress) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("subnet-progress"));
        bar->setRange(0, std::max(1, m_progress->total));
        bar->setValue(m_progress->total == 0 ? 0 : m_progress->done);
        bar->setTextVisible(false);
        m_body->addWidget(bar);
        QLabel *line = kit::plainLabel(QStringLiteral("%1/%2 · ").arg(m_progress->done).arg(m_progress->total) +
                                       t->subnetAlive(m_progress->alive));
        line->setObjectName(QStringLiteral("subnet-progress-line"));
        m_body->addWidget(line);
    }
    for (const SubnetScanResult &r : m_results) m_body->addWidget(new SubnetScanResultTile(r));
}

}  // namespace qo
