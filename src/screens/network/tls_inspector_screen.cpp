#include "screens/network/tls_inspector_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/tool_content_wrap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("tls_inspector");
}

TlsInspectorScreen::TlsInspectorScreen(const QString &initialHost, bool autoStart, QWidget *parent, Clock &clock)
    : QWidget(parent), m_clock(clock), m_autoStart(autoStart && !initialHost.isEmpty()) {
    setObjectName(QStringLiteral("tls-inspector"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {16, 16, 16, 16});
    auto *line = new QHBoxLayout;
    m_host = formLineEdit(QStringLiteral("example.com"));
    m_host->setObjectName(QStringLiteral("tls-host"));
    m_host->setFont(monospaceFont());
    m_host->setAccessibleName(t->tlsHostLabel());
    m_host->setText(initialHost.isEmpty() ? QStringLiteral("example.com") : initialHost);
    line->addWidget(new FormField(t->tlsHostLabel(), m_host), 3);
    m_port = formLineEdit();
    m_port->setObjectName(QStringLiteral("tls-port"));
    m_port->setText(QStringLiteral("443"));
    m_port->setAccessibleName(t->iperfPort());
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    line->addWidget(new FormField(t->iperfPort(), m_port), 1);
    column->addLayout(line);
    m_inspect = new QPushButton;
    m_inspect->setObjectName(QStringLiteral("tls-inspect"));
    m_inspect->setMinimumHeight(40);
    connect(m_inspect, &QPushButton::clicked, this, [this] { launchGuarded(inspect(), kComponent); });
    connect(m_host, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy) launchGuarded(inspect(), kComponent);
    });
    column->addWidget(m_inspect);
    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body);
    column->addStretch(1);

    m_copy = new QToolButton;
    m_copy->setObjectName(QStringLiteral("tls-copy-all"));
    m_copy->setIcon(kit::icon(u"content_copy"));
    m_copy->setToolTip(t->networkResultCopy());
    m_copy->setAccessibleName(t->networkResultCopy());
    connect(m_copy, &QToolButton::clicked, this, [this] { copyAll(); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolTlsInspectorTitle(), new ToolContentWrap(scroll), {m_copy}));
    rebuild();
}

void TlsInspectorScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_autoStart || m_autoStarted) return;
    m_autoStarted = true;
    // Right after the first frame, once, while the screen is still there.
    QTimer::singleShot(0, this, [this] { launchGuarded(inspect(), kComponent); });
}

QCoro::Task<void> TlsInspectorScreen::inspect() {
    const auto t = AppLocalizations::of();
    if (m_busy) co_return;
    const QString host = m_host->text().trimmed();
    const qint64 port = portFromText(m_port->text());
    if (host.isEmpty()) {
        m_error = t->portScanHostRequired();
        rebuild();
        co_return;
    }
    QPointer<TlsInspectorScreen> self(this);
    m_busy = true;
    m_info.reset();
    m_error.clear();
    rebuild();
    std::optional<TlsCertInfo> info;
    QString error;
    try {
        auto inspecting = TlsInspector::inspect(host, port, m_clock);
        info = co_await std::move(inspecting);
    } catch (...) {
        error = netToolFailureText(std::current_exception());
    }
    if (!self) co_return;
    m_busy = false;
    m_info = info;
    m_error = error;
    rebuild();
}

qint64 TlsInspectorScreen::portFromText(const QString &text) {
    bool ok = false;
    const qint64 parsed = text.trimmed().toLongLong(&ok);
    return ok ? parsed : 443;
}

void TlsInspectorScreen::copyAll() {
    if (!m_info) return;
    QGuiApplication::clipboard()->setText(TlsInspector::summaryText(*m_info));
}

void TlsInspectorScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    m_host->setEnabled(!m_busy);
    m_port->setEnabled(!m_busy);
    m_inspect->setEnabled(!m_busy);
    netToolSetAction(m_inspect, m_busy ? t->dnsLooking() : t->tlsInspect(), m_busy ? u"hourglass_empty" : u"shield");
    m_copy->setVisible(m_info.has_value());
    clearLayout(m_body);
    if (!m_error.isEmpty()) m_body->addWidget(netToolErrorLine(m_error));
    if (!m_info) return;
    const TlsCertInfo &i = *m_info;
    if (i.daysRemaining < 0) {
        m_body->addWidget(netToolBanner(QStringLiteral("error"), t->tlsExpired(std::llabs(i.daysRemaining)), c.error,
                                        QStringLiteral("tls-expired")));
    } else if (i.daysRemaining < 30) {
        m_body->addWidget(netToolBanner(QStringLiteral("warning"), t->tlsExpiringSoon(i.daysRemaining), c.warning,
                                        QStringLiteral("tls-expiring")));
    }
    m_body->addWidget(netToolField(t->tlsSubject(), i.subject, true, QStringLiteral("tls-subject")));
    m_body->addWidget(netToolField(t->tlsIssuer(), i.issuer, true, QStringLiteral("tls-issuer")));
    m_body->addWidget(netToolField(t->tlsValidFrom(), i.notBefore.toUtc().toIsoString(), true));
    m_body->addWidget(netToolField(t->tlsValidUntil(), i.notAfter.toUtc().toIsoString(), true));
    const QString expires = i.daysRemaining >= 0
                                ? QStringLiteral("%1 days").arg(i.daysRemaining)
                                : QStringLiteral("%1 days ago (expired)").arg(std::llabs(i.daysRemaining));
    m_body->addWidget(netToolField(t->tlsExpiresIn(), expires, false, QStringLiteral("tls-expires-in")));
    m_body->addWidget(netToolField(QStringLiteral("SHA-1"), i.sha1, true, QStringLiteral("tls-sha1")));
    m_body->addWidget(netToolField(QStringLiteral("SHA-256"), i.sha256, true, QStringLiteral("tls-sha256")));
    m_body->addWidget(netToolField(t->tlsDerSize(), QStringLiteral("%1 bytes").arg(i.derSize), false));
}

}  // namespace qo
