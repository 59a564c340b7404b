#include "screens/network/bandwidth_tester_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("bandwidth");

QWidget *tile(const QString &label, const QString &value, const QString &unit, bool emphasised, const QString &name) {
    auto *box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(box);
    QLabel *small = kit::plainLabel(label);
    dimLabel(small);
    layout->addWidget(small);
    QLabel *big = kit::plainLabel(unit.isEmpty() ? value : value + QLatin1Char(' ') + unit);
    big->setObjectName(name);
    QFont f = monospaceFont();
    f.setPointSizeF(f.pointSizeF() * (emphasised ? 2.2 : 1.4));
    big->setFont(f);
    if (emphasised) {
        QPalette p = big->palette();
        p.setColor(QPalette::WindowText, kit::uiColors().primary);
        big->setPalette(p);
    }
    layout->addWidget(big);
    return box;
}

}  // namespace

const QList<BandwidthTesterScreen::Preset> &BandwidthTesterScreen::presets() {
    static const QList<Preset> list{
        {QStringLiteral("🌍 Cloudflare anycast (100 MB)"),
         QStringLiteral("https://speed.cloudflare.com/__down?bytes=104857600")},
        {QStringLiteral("🌍 Cloudflare anycast (25 MB)"),
         QStringLiteral("https://speed.cloudflare.com/__down?bytes=26214400")},
        {QStringLiteral("🇪🇸 Vultr Madrid (100 MB)"),
         QStringLiteral("https://mad-es-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇫🇷 OVH Roubaix (100 MB)"), QStringLiteral("https://rbx.proof.ovh.net/files/100Mb.dat")},
        {QStringLiteral("🇳🇱 Vultr Amsterdam (100 MB)"),
         QStringLiteral("https://ams-nl-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇩🇪 Vultr Frankfurt (100 MB)"),
         QStringLiteral("https://fra-de-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇸🇪 Vultr Stockholm (100 MB)"),
         QStringLiteral("https://sto-se-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇵🇱 Vultr Warsaw (100 MB)"),
         QStringLiteral("https://waw-pl-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇺🇸 Linode Newark (100 MB)"),
         QStringLiteral("https://speedtest.newark.linode.com/100MB-newark.bin")},
        {QStringLiteral("🇺🇸 Linode Dallas (100 MB)"),
         QStringLiteral("https://speedtest.dallas.linode.com/100MB-dallas.bin")},
        {QStringLiteral("🇺🇸 Vultr Los Angeles (100 MB)"),
         QStringLiteral("https://lax-ca-us-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇨🇦 Vultr Toronto (100 MB)"),
         QStringLiteral("https://tor-ca-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇲🇽 Vultr Mexico City (100 MB)"),
         QStringLiteral("https://mex-mx-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇧🇷 Vultr São Paulo (100 MB)"),
         QStringLiteral("https://sao-br-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇨🇱 Vultr Santiago (100 MB)"),
         QStringLiteral("https://scl-cl-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇯🇵 Linode Tokyo (100 MB)"),
         QStringLiteral("https://speedtest.tokyo2.linode.com/100MB-tokyo2.bin")},
        {QStringLiteral("🇸🇬 Linode Singapore (100 MB)"),
         QStringLiteral("https://speedtest.singapore.linode.com/100MB-singapore.bin")},
        {QStringLiteral("🇮🇳 Vultr Mumbai (100 MB)"),
         QStringLiteral("https://bom-in-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇮🇱 Vultr Tel Aviv (100 MB)"),
         QStringLiteral("https://tlv-il-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇿🇦 Vultr Johannesburg (100 MB)"),
         QStringLiteral("https://jnb-za-ping.vultr.com/vultr.com.100MB.bin")},
        {QStringLiteral("🇦🇺 Vultr Sydney (100 MB)"),
         QStringLiteral("https://syd-au-ping.vultr.com/vultr.com.100MB.bin")},
    };
    return list;
}

BandwidthTesterScreen::BandwidthTesterScreen(QWidget *parent, Clock &clock) : QWidget(parent), m_clock(clock) {
    setObjectName(QStringLiteral("bandwidth-tester"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {16, 16, 16, 16});
    column->addWidget(netToolBanner(QStringLiteral("info"), t->bandwidthAlgoInfo(), kit::uiColors().primary));
    m_server = new QComboBox;
    m_server->setObjectName(QStringLiteral("bandwidth-server"));
    for (const Preset &p : presets()) m_server->addItem(p.label);
    m_server->setAccessibleName(t->bandwidthServer());
    column->addWidget(new FormField(t->bandwidthServer(), m_server));
    m_useCustom = new QCheckBox(t->bandwidthCustomUrl());
    m_useCustom->setObjectName(QStringLiteral("bandwidth-use-custom"));
    connect(m_useCustom, &QCheckBox::toggled, this, [this] { rebuild(); });
    column->addWidget(m_useCustom);
    m_custom = formLineEdit(QStringLiteral("https://example.com/files/100MB.bin"));
    m_custom->setObjectName(QStringLiteral("bandwidth-custom-url"));
    m_custom->setAccessibleName(t->bandwidthCustomUrlLabel());
    m_customField = new FormField(t->bandwidthCustomUrlLabel(), m_custom);
    column->addWidget(m_customField);
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("bandwidth-start-stop"));
    m_button->setMinimumHeight(40);
    connect(m_button, &QPushButton::clicked, this,
            [this] { guardedRun(kComponent, "start/stop", [this] { isRunning() ? stop() : start(); }); });
    column->addWidget(m_button);
    auto *result = new QWidget;
    m_result = new QVBoxLayout(result);
    m_result->setContentsMargins(0, 0, 0, 0);
    column->addWidget(result);
    column->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolBandwidthTitle(), new ToolContentWrap(scroll), {}));
    rebuild();
}

BandwidthTesterScreen::~BandwidthTesterScreen() { m_subscription.cancel(); }

void BandwidthTesterScreen::start() {
    const auto t = AppLocalizations::of();
    const QString url =
        m_useCustom->isChecked() ? m_custom->text().trimmed() : presets().value(m_server->currentIndex()).url;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        m_error = t->bandwidthInvalidUrl();
        rebuild();
        return;
    }
    m_last.reset();
    m_peak = 0;
    m_error.clear();
    QPointer<BandwidthTesterScreen> self(this);
    auto run = BandwidthTester::testHttpDownload(url, m_clock);
    m_subscription = run->listen(
        [self](const BandwidthSample &s) {
            if (!self) return;
            self->m_last = s;
            if (s.currentMbps > self->m_peak) self->m_peak = s.currentMbps;
            self->rebuild();
        },
        [self](std::exception_ptr error) {
            if (!self) return;
            self->m_error = netToolFailureText(error);
        },
        [self] {
            netToolLater(self, [self] {
                self->m_subscription = Subscription();
                self->rebuild();
            });
        });
    rebuild();
}

void BandwidthTesterScreen::stop() {
    m_subscription.cancel();
    rebuild();
}

void BandwidthTesterScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const bool running = isRunning();
    m_server->setEnabled(!running);
    m_useCustom->setEnabled(!running);
    m_custom->setEnabled(!running);
    m_customField->setVisible(m_useCustom->isChecked());
    netToolSetAction(m_button, running ? t->bandwidthStop() : t->bandwidthStart(), running ? u"stop" : u"play_arrow");
    clearLayout(m_result);
    if (!m_error.isEmpty()) {
        m_result->addWidget(
            netToolBanner(QStringLiteral("error"), m_error, kit::uiColors().error, QStringLiteral("bandwidth-error")));
    }
    if (!m_last) return;
    const BandwidthSample &s = *m_last;
    const QString mbps = QStringLiteral("Mbps");
    m_result->addWidget(tile(t->bandwidthCurrent(), QString::number(s.currentMbps, 'f', 1), mbps, true,
                             QStringLiteral("bandwidth-current")));
    auto *grid = new QGridLayout;
    grid->addWidget(tile(t->bandwidthAverage(), QString::number(s.averageMbps, 'f', 1), mbps, false,
                         QStringLiteral("bandwidth-average")),
                    0, 0);
    grid->addWidget(
        tile(t->bandwidthPeak(), QString::number(m_peak, 'f', 1), mbps, false, QStringLiteral("bandwidth-peak")), 0, 1);
    grid->addWidget(tile(t->bandwidthDownloaded(), BandwidthTester::formatBytes(s.bytes), {}, false,
                         QStringLiteral("bandwidth-downloaded")),
                    1, 0);
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.elapsed).count();
    grid->addWidget(tile(t->bandwidthElapsed(), QString::number(double(ms) / 1000.0, 'f', 1), QStringLiteral("s"),
                         false, QStringLiteral("bandwidth-elapsed")),
                    1, 1);
    auto *gridBox = new QWidget;
    gridBox->setLayout(grid);
    m_result->addWidget(gridBox);
}

}  // namespace qo
