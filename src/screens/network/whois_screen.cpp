#include "screens/network/whois_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/network/probe_tool_parts.h"
#include "screens/screen_parts.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("whois");
}

WhoisScreen::WhoisScreen(AppState &app, QWidget *parent, const QString &initialQuery, bool autoStart)
    : QWidget(parent) {
    Q_UNUSED(app);
    setObjectName(QStringLiteral("whois"));
    const auto t = AppLocalizations::of();
    m_copy = new QToolButton;
    m_copy->setIcon(kit::icon(u"content_copy"));
    m_copy->setToolTip(t->actionCopy());
    m_copy->setAccessibleName(t->actionCopy());
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    QVBoxLayout *layout = nullptr;
    QWidget *page = probeToolPage(t->toolWhoisTitle(), &layout, {m_copy}, false);

    m_query = formLineEdit(QStringLiteral("example.com ") + t->dnsHintOr() + QStringLiteral(" 8.8.8.8"));
    m_query->setText(initialQuery);
    m_query->setAccessibleName(t->whoisQuery());
    m_query->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    layout->addWidget(new FormField(t->whoisQuery(), m_query));
    connect(m_query, &QLineEdit::returnPressed, this, [this] { launchGuarded(lookup(), kComponent); });

    m_lookup = new QPushButton;
    m_lookup->setObjectName(QStringLiteral("whois-lookup"));
    m_lookup->setMinimumHeight(40);
    connect(m_lookup, &QPushButton::clicked, this, [this] { launchGuarded(lookup(), kComponent); });
    layout->addWidget(m_lookup);

    m_errorBox = probeErrorBox(&m_errorLabel);
    layout->addWidget(m_errorBox);

    m_view = new QPlainTextEdit;
    m_view->setObjectName(QStringLiteral("whois-response"));
    m_view->setReadOnly(true);
    QFont mono = monospaceFont();
    mono.setPointSizeF(mono.pointSizeF() * 0.9);
    m_view->setFont(mono);
    m_view->setAccessibleName(t->toolWhoisTitle());
    layout->addWidget(m_view, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    rebuild();

    if (!initialQuery.isEmpty() && autoStart) {
        QPointer<WhoisScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) launchGuarded(self->lookup(), kComponent);
        });
    }
}

void WhoisScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const bool busy = isBusy();
    m_lookup->setEnabled(!busy);
    netToolSetAction(m_lookup, busy ? t->dnsLooking() : t->whoisLookup(), busy ? u"hourglass_empty" : u"search");
    setProbeError(m_errorBox, m_errorLabel, m_errorText);
    m_copy->setVisible(m_response.has_value());
    m_view->setVisible(m_response.has_value());
    const QString text = m_response ? m_response->toFormatted() : QString();
    if (m_view->toPlainText() != text) {
        // Plain text, never markup: answers come from servers.
        m_view->setPlainText(text);
        QTextCursor cursor(m_view->document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(spacing);
    }
}

QCoro::Task<void> WhoisScreen::lookup() {
    const auto t = AppLocalizations::of();
    const QString query = m_query->text().trimmed();
    if (query.isEmpty()) {
        m_errorText = t->whoisQueryRequired();
        rebuild();
        co_return;
    }
    ++m_running;
    m_response.reset();
    m_errorText.clear();
    rebuild();
    QPointer<WhoisScreen> self(this);
    try {
        auto asking = WhoisClient::lookup(query, m_options);
        WhoisResponse response = co_await std::move(asking);
        if (!self) co_return;
        m_response = std::move(response);
        m_errorText.clear();
    } catch (...) {
        if (!self) co_return;
        m_errorText = toolFailureText(std::current_exception());
    }
    --m_running;
    rebuild();
}

void WhoisScreen::copy() {
    if (!m_response) return;
    QGuiApplication::clipboard()->setText(m_response->toFormatted());
    kit::Toast::show(this, AppLocalizations::of()->cmdSearchCopiedSnack(), {}, std::chrono::seconds(1));
}

}  // namespace qo
