#include "screens/network/http_tester_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("http_tester");
const QString kDefaultUrl = QStringLiteral("https://httpbin.org/get");

QPlainTextEdit *monoEdit(const QString &placeholder, int minLines, int maxLines) {
    auto *edit = new QPlainTextEdit;
    QFont f = monospaceFont();
    f.setPointSize(12);
    edit->setFont(f);
    edit->setPlaceholderText(placeholder);
    const int line = QFontMetrics(f).lineSpacing();
    edit->setMinimumHeight(line * minLines + 12);
    edit->setMaximumHeight(line * maxLines + 12);
    return edit;
}

}  // namespace

HttpTesterScreen::HttpTesterScreen(QWidget *parent, Clock &clock) : QWidget(parent), m_clock(clock) {
    setObjectName(QStringLiteral("http-tester"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {16, 16, 16, 16});
    auto *line = new QHBoxLayout;
    m_method = new QComboBox;
    m_method->setObjectName(QStringLiteral("http-method"));
    m_method->addItems(HttpTester::kMethods);
    m_method->setFixedWidth(110);
    m_method->setAccessibleName(QStringLiteral("Method"));
    line->addWidget(m_method, 0, Qt::AlignBottom);
    m_url = formLineEdit(QStringLiteral("https://api.example.com/v1/items"));
    m_url->setObjectName(QStringLiteral("http-url"));
    m_url->setText(kDefaultUrl);
    m_url->setAccessibleName(QStringLiteral("URL"));
    line->addWidget(new FormField(QStringLiteral("URL"), m_url), 1);
    column->addLayout(line);
    m_headers = monoEdit(QStringLiteral("Authorization: Bearer xxx\nAccept: application/json"), 2, 3);
    m_headers->setObjectName(QStringLiteral("http-headers"));
    m_headers->setAccessibleName(t->httpHeaders());
    column->addWidget(new FormField(t->httpHeaders(), m_headers, t->httpHeadersHint()));
    m_body = monoEdit(QStringLiteral("{\"name\": \"value\"}"), 3, 5);
    m_body->setObjectName(QStringLiteral("http-body"));
    m_body->setAccessibleName(t->httpBody());
    m_bodyField = new FormField(t->httpBody(), m_body);
    column->addWidget(m_bodyField);
    m_send = new QPushButton;
    m_send->setObjectName(QStringLiteral("http-send"));
    m_send->setMinimumHeight(40);
    connect(m_send, &QPushButton::clicked, this, [this] { launchGuarded(send(), kComponent); });
    column->addWidget(m_send);
    auto *result = new QWidget;
    m_result = new QVBoxLayout(result);
    m_result->setContentsMargins(0, 0, 0, 0);
    column->addWidget(result);
    column->addStretch(1);
    connect(m_method, &QComboBox::currentTextChanged, this, [this] { rebuild(); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolHttpTesterTitle(), new ToolContentWrap(scroll), {}));
    rebuild();
}

QCoro::Task<void> HttpTesterScreen::send() {
    if (m_busy) co_return;
    QPointer<HttpTesterScreen> self(this);
    m_busy = true;
    m_response.reset();
    m_error.clear();
    m_headersOpen = false;
    rebuild();
    HttpTesterRequest request{m_method->currentText(), m_url->text().trimmed(),
                              HttpTester::parseHeaders(m_headers->toPlainText()), m_body->toPlainText()};
    std::optional<HttpTesterResponse> response;
    QString error;
    try {
        auto sending = HttpTester::send(std::move(request), m_clock);
        response = co_await std::move(sending);
    } catch (...) {
        error = netToolFailureText(std::current_exception());
    }
    if (!self) co_return;
    m_busy = false;
    m_response = std::move(response);
    m_error = error;
    rebuild();
}

void HttpTesterScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    for (QWidget *w : std::initializer_list<QWidget *>{m_method, m_url, m_headers, m_body}) w->setEnabled(!m_busy);
    m_bodyField->setVisible(HttpTester::sendsBody(m_method->currentText()));
    m_send->setEnabled(!m_busy);
    netToolSetAction(m_send, m_busy ? t->dnsLooking() : t->httpSend(), m_busy ? u"hourglass_empty" : u"send");
    clearLayout(m_result);
    if (!m_error.isEmpty()) m_result->addWidget(netToolErrorLine(m_error));
    if (!m_response) return;
    const HttpTesterResponse &r = *m_response;
    const bool ok = r.status >= 200 && r.status <= 299;
    auto *banner = new QFrame;
    banner->setObjectName(ok ? QStringLiteral("http-status-ok") : QStringLiteral("http-status-error"));
    banner->setAutoFillBackground(true);
    QColor tint = ok ? c.success : c.error;
    QPalette p = banner->palette();
    QColor background = tint;
    background.setAlpha(40);
    p.setColor(QPalette::Window, background);
    banner->setPalette(p);
    auto *bannerRow = new QHBoxLayout(banner);
    auto *icon = new QLabel;
    icon->setPixmap(kit::icon(ok ? u"check_circle" : u"error", tint).pixmap(20, 20));
    bannerRow->addWidget(icon);
    QLabel *status = kit::plainLabel(QStringLiteral("%1 %2").arg(r.status).arg(r.reason));
    status->setObjectName(QStringLiteral("http-status"));
    QFont semi = monospaceFont();
    semi.setWeight(QFont::DemiBold);
    status->setFont(semi);
    bannerRow->addWidget(status, 1);
    QLabel *meta = kit::plainLabel(QStringLiteral("%1 ms · %2 B").arg(r.elapsed.count()).arg(r.size));
    meta->setObjectName(QStringLiteral("http-meta"));
    QFont small = monospaceFont();
    small.setPointSize(11);
    meta->setFont(small);
    bannerRow->addWidget(meta);
    m_result->addWidget(banner);

    auto *toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("http-headers-toggle"));
    toggle->setText(QStringLiteral("%1 (%2)").arg(t->httpHeaders()).arg(r.headers.size()));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setIcon(kit::icon(m_headersOpen ? u"expand_less" : u"expand_more"));
    toggle->setAutoRaise(true);
    connect(toggle, &QToolButton::clicked, this, [this] {
        m_headersOpen = !m_headersOpen;
        rebuild();
    });
    m_result->addWidget(toggle, 0, Qt::AlignLeft);
    if (m_headersOpen) {
        for (const auto &[name, value] : r.headers) {
            QLabel *lineLabel = netToolMonoLabel(name + QStringLiteral(": ") + value);
            lineLabel->setFont(small);
            m_result->addWidget(lineLabel);
        }
    }
    // A row widget, not a nested layout: clearLayout takes widgets away, not layouts.
    auto *bodyHeadRow = new QWidget;
    auto *bodyHead = new QHBoxLayout(bodyHeadRow);
    bodyHead->setContentsMargins(0, 0, 0, 0);
    bodyHead->addWidget(sectionLabel(t->httpBody()), 1);
    auto *copy = new QToolButton;
    copy->setObjectName(QStringLiteral("http-body-copy"));
    copy->setIcon(kit::icon(u"content_copy"));
    copy->setToolTip(t->networkResultCopy());
    copy->setAccessibleName(t->networkResultCopy());
    const QString body = r.body;
    connect(copy, &QToolButton::clicked, this, [body] { QGuiApplication::clipboard()->setText(body); });
    bodyHead->addWidget(copy);
    m_result->addWidget(bodyHeadRow);
    auto *bodyView = new QPlainTextEdit(r.body);
    bodyView->setObjectName(QStringLiteral("http-response-body"));
    bodyView->setReadOnly(true);
    bodyView->setFont(small);
    bodyView->setMinimumHeight(200);
    m_result->addWidget(bodyView);
}

}  // namespace qo
