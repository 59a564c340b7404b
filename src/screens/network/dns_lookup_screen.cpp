#include "screens/network/dns_lookup_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/network/probe_tool_parts.h"
#include "screens/screen_parts.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("dns_lookup");

struct Preset {
    const char *label;
    const char *ip;
};
constexpr Preset kPresets[] = {
    {"Cloudflare (1.1.1.1)", "1.1.1.1"}, {"Google (8.8.8.8)", "8.8.8.8"}, {"Quad9 (9.9.9.9)", "9.9.9.9"}};

}  // namespace

DnsLookupScreen::DnsLookupScreen(AppState &app, QWidget *parent, const QString &initialHost, bool autoStart)
    : QWidget(parent) {
    Q_UNUSED(app);
    setObjectName(QStringLiteral("dns-lookup"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *layout = nullptr;
    QWidget *page = probeToolPage(t->toolDnsLookupTitle(), &layout);

    m_name = formLineEdit();
    m_name->setText(initialHost);
    m_name->setAccessibleName(t->dnsHost());
    m_name->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    layout->addWidget(new FormField(t->dnsHost(), m_name));
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy) launchGuarded(lookup(), kComponent);
    });

    auto *row = new QHBoxLayout;
    m_type = new QComboBox;
    m_type->setAccessibleName(t->dnsRecordType());
    for (DnsRecordType type : allDnsRecordTypes()) m_type->addItem(dnsRecordLabel(type), static_cast<int>(type));
    m_server = new QComboBox;
    m_server->setAccessibleName(t->dnsServer());
    for (const Preset &p : kPresets) m_server->addItem(QString::fromLatin1(p.label), QString::fromLatin1(p.ip));
    row->addWidget(new FormField(t->dnsRecordType(), m_type), 2);
    row->addWidget(new FormField(t->dnsServer(), m_server), 3);
    layout->addLayout(row);

    m_custom = new QCheckBox(t->dnsCustomServer());
    m_custom->setAccessibleName(t->dnsCustomServer());
    layout->addWidget(m_custom);
    m_serverIp = formLineEdit(QStringLiteral("192.168.1.1"));
    m_serverIp->setFont(monospaceFont());
    m_serverIp->setAccessibleName(t->dnsServerIp());
    m_serverIpField = new FormField(t->dnsServerIp(), m_serverIp);
    m_serverIpField->setVisible(false);
    layout->addWidget(m_serverIpField);

    m_lookup = new QPushButton;
    m_lookup->setObjectName(QStringLiteral("dns-lookup-button"));
    m_lookup->setMinimumHeight(40);
    connect(m_lookup, &QPushButton::clicked, this, [this] { launchGuarded(lookup(), kComponent); });
    layout->addWidget(m_lookup);

    m_errorBox = probeErrorBox(&m_errorLabel);
    layout->addWidget(m_errorBox);
    auto *results = new QWidget;
    m_resultsLayout = new QVBoxLayout(results);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(6);
    layout->addWidget(results);
    layout->addStretch(1);

    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    connect(m_server, &QComboBox::activated, this, [this] {
        // Choosing a preset turns the custom server off.
        m_custom->setChecked(false);
        rebuild();
    });
    connect(m_custom, &QCheckBox::toggled, this, [this] { rebuild(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    rebuild();

    if (!initialHost.isEmpty() && autoStart) {
        QPointer<DnsLookupScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) launchGuarded(self->lookup(), kComponent);
        });
    }
}

void DnsLookupScreen::setError(const QString &text) {
    m_errorText = text;
    setProbeError(m_errorBox, m_errorLabel, text);
}

void DnsLookupScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const bool ptr = static_cast<DnsRecordType>(m_type->currentData().toInt()) == DnsRecordType::ptr;
    m_name->setPlaceholderText(ptr ? QStringLiteral("8.8.8.8 ") + t->dnsHintOr() +
                                         QStringLiteral(" 1.0.0.127.in-addr.arpa")
                                   : QStringLiteral("example.com"));
    m_type->setEnabled(!m_busy);
    m_server->setEnabled(!m_busy);
    m_custom->setEnabled(!m_busy);
    m_serverIp->setEnabled(!m_busy);
    m_serverIpField->setVisible(m_custom->isChecked());
    // No preset is shown as chosen while the custom server is on.
    if (m_custom->isChecked()) {
        m_server->setCurrentIndex(-1);
    } else if (m_server->currentIndex() < 0) {
        m_server->setCurrentIndex(0);
    }
    m_lookup->setEnabled(!m_busy);
    netToolSetAction(m_lookup, m_busy ? t->dnsLooking() : t->dnsLookup(), m_busy ? u"hourglass_empty" : u"search");

    clearLayout(m_resultsLayout);
    if (!m_results) return;
    if (m_lastQueried && *m_lastQueried != m_name->text().trimmed()) {
        auto *resolved = kit::plainLabel(t->dnsResolvedAs(*m_lastQueried));
        resolved->setObjectName(QStringLiteral("dns-resolved-as"));
        QFont f = resolved->font();
        f.setItalic(true);
        f.setPointSizeF(f.pointSizeF() * 0.9);
        resolved->setFont(f);
        dimLabel(resolved);
        m_resultsLayout->addWidget(resolved);
    }
    m_resultsLayout->addWidget(sectionLabel(t->dnsResultsCount(m_results->size())));
    if (m_results->isEmpty()) {
        m_resultsLayout->addWidget(
            noticeBox(QStringLiteral("info"), t->dnsNoRecords(), palette().color(QPalette::WindowText)));
        return;
    }
    for (const DnsRecord &record : *m_results) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("dns-record"));
        card->setFrameShape(QFrame::StyledPanel);
        auto *cardRow = new QHBoxLayout(card);
        cardRow->setContentsMargins(10, 8, 6, 8);
        auto *texts = new QVBoxLayout;
        auto *data = kit::plainLabel(record.data);
        data->setFont(monospaceFont());
        data->setWordWrap(true);
        data->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto *meta = kit::plainLabel(dnsRecordLabel(record.type) + QStringLiteral(" · TTL ") +
                                     QString::number(record.ttl) + QLatin1Char('s'));
        dimLabel(meta);
        texts->addWidget(data);
        texts->addWidget(meta);
        cardRow->addLayout(texts, 1);
        auto *copy = new QToolButton;
        copy->setIcon(kit::icon(u"content_copy"));
        copy->setToolTip(t->actionCopy());
        copy->setAccessibleName(t->actionCopy() + QLatin1Char(' ') + record.data);
        const QString text = record.data;
        connect(copy, &QToolButton::clicked, this, [text] { QGuiApplication::clipboard()->setText(text); });
        cardRow->addWidget(copy, 0, Qt::AlignTop);
        m_resultsLayout->addWidget(card);
    }
}

QCoro::Task<void> DnsLookupScreen::lookup() {
    const auto t = AppLocalizations::of();
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        setError(t->dnsHostRequired());
        co_return;
    }
    const QString server = m_custom->isChecked()
                               ? m_serverIp->text().trimmed()
                               : QString::fromLatin1(kPresets[std::max(0, m_server->currentIndex())].ip);
    if (server.isEmpty()) {
        setError(t->dnsServerRequired());
        co_return;
    }
    const auto type = static_cast<DnsRecordType>(m_type->currentData().toInt());
    QString queried = name;
    if (type == DnsRecordType::ptr) {
        if (auto reverse = reverseDnsName(name)) queried = *reverse;
    }
    m_busy = true;
    m_results.reset();
    m_lastQueried = queried;
    setError({});
    rebuild();
    QPointer<DnsLookupScreen> self(this);
    try {
        auto querying = DnsClient::query(queried, server, type, m_options);
        QList<DnsRecord> records = co_await std::move(querying);
        if (!self) co_return;
        m_results = std::move(records);
    } catch (...) {
        if (!self) co_return;
        setError(toolFailureText(std::current_exception()));
    }
    m_busy = false;
    rebuild();
}

}  // namespace qo
