#include "screens/home/quick_connect_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("quick_connect");

}  // namespace

QuickConnectScreen::QuickConnectScreen(AppState &app, QuickConnectInputs inputs, bool embedded,
                                       OpenTerminal openTerminal, std::function<void()> onConnected, QWidget *parent)
    : QWidget(parent), m_app(app), m_embedded(embedded), m_openTerminal(std::move(openTerminal)),
      m_onConnected(std::move(onConnected)) {
    setObjectName(QStringLiteral("quick-connect"));
    const auto t = AppLocalizations::of();

    auto *body = new QWidget;
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(20, 16, 20, 24);
    form->setSpacing(12);

    auto *hostRow = new QHBoxLayout;
    m_host = formLineEdit(QStringLiteral("192.168.1.10"));
    m_host->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    m_port = formLineEdit();
    m_port->setText(QStringLiteral("22"));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    hostRow->addWidget(new FormField(t->fieldHost(), m_host), 3);
    hostRow->addWidget(new FormField(t->fieldPort(), m_port), 1);
    form->addLayout(hostRow);

    m_user = formLineEdit(QStringLiteral("root"));
    form->addWidget(new FormField(t->fieldUsername(), m_user));

    m_useKey = switchRow(form, t->fieldAuthByKey());
    connect(m_useKey, &QCheckBox::toggled, this, &QuickConnectScreen::updateVisibility);

    m_password = formLineEdit();
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordField = new FormField(t->fieldPassword(), m_password);
    form->addWidget(m_passwordField);

    m_keyField = new QWidget;
    auto *keyLayout = new QVBoxLayout(m_keyField);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    m_keyBox = new QComboBox;
    m_keyBox->setPlaceholderText(t->fieldSshKeyPick());
    connect(m_keyBox, &QComboBox::activated, this, [this](int index) { m_keyId = m_keyBox->itemData(index).toString(); });
    keyLayout->addWidget(new FormField(t->fieldSshKey(), m_keyBox));
    m_noKeys = kit::plainLabel(t->fieldNoKeysHint());
    m_noKeys->setWordWrap(true);
    QPalette p = m_noKeys->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().error);
    m_noKeys->setPalette(p);
    keyLayout->addWidget(m_noKeys);
    form->addWidget(m_keyField);

    // The proxy fields sit in a section that starts closed; their values count while it is closed.
    m_proxyToggle = new QToolButton;
    m_proxyToggle->setText(t->editorProxyTitle());
    m_proxyToggle->setAccessibleName(t->editorProxyTitle());
    m_proxyToggle->setCheckable(true);
    m_proxyToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_proxyToggle->setArrowType(Qt::RightArrow);
    m_proxyToggle->setAutoRaise(true);
    form->addWidget(m_proxyToggle);
    m_proxyBody = new QWidget;
    auto *proxyLayout = new QVBoxLayout(m_proxyBody);
    proxyLayout->setContentsMargins(16, 0, 0, 0);
    const ProxyFields proxy = addProxyFields(proxyLayout);
    m_proxyHost = proxy.host;
    m_proxyPort = proxy.port;
    m_proxyUser = proxy.user;
    m_proxyPassword = proxy.password;
    m_proxyBody->hide();
    form->addWidget(m_proxyBody);
    connect(m_proxyToggle, &QToolButton::toggled, this, [this](bool open) {
        m_proxyToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_proxyBody->setVisible(open);
    });

    m_connect = new QPushButton;
    m_connect->setObjectName(QStringLiteral("quick-connect-button"));
    m_connect->setAccessibleName(t->actionConnect());
    m_connect->setMinimumHeight(56);
    connect(m_connect, &QPushButton::clicked, this, [this] { launchGuarded(connectNow(), kComponent); });
    form->addWidget(m_connect);
    form->addStretch(1);

    // Enter moves on through the address fields and connects from the password fields.
    connect(m_host, &QLineEdit::returnPressed, m_port, qOverload<>(&QWidget::setFocus));
    connect(m_port, &QLineEdit::returnPressed, m_user, qOverload<>(&QWidget::setFocus));
    connect(m_user, &QLineEdit::returnPressed, this, [this] {
        if (m_useKey->isChecked()) m_keyBox->setFocus();
        else m_password->setFocus();
    });
    for (QLineEdit *secret : {m_password, m_proxyPassword}) {
        connect(secret, &QLineEdit::returnPressed, this, [this] {
            if (!m_connecting) launchGuarded(connectNow(), kComponent);
        });
    }

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) outer->addWidget(scroll);
    else outer->addWidget(pageFrame(t->quickConnectTitle(), scroll, {}));

    if (!inputs.host.isEmpty()) m_host->setText(inputs.host);
    if (!inputs.username.isEmpty()) m_user->setText(inputs.username);
    if (inputs.port) m_port->setText(QString::number(*inputs.port));

    connect(&m_app, &AppState::changed, this, &QuickConnectScreen::rebuildKeys);
    rebuildKeys();
    setConnecting(false);
    updateVisibility();
}

void QuickConnectScreen::rebuildKeys() {
    m_keyBox->clear();
    for (const SSHKeyPair &k : m_app.allKeys()) m_keyBox->addItem(k.name, k.id);
    m_keyBox->setCurrentIndex(m_keyId ? m_keyBox->findData(*m_keyId) : -1);
    m_noKeys->setVisible(m_keyBox->count() == 0);
}

void QuickConnectScreen::updateVisibility() {
    const bool useKey = m_useKey->isChecked();
    m_passwordField->setVisible(!useKey);
    m_keyField->setVisible(useKey);
}

void QuickConnectScreen::setConnecting(bool connecting) {
    const auto t = AppLocalizations::of();
    m_connecting = connecting;
    m_connect->setText(connecting ? t->actionConnecting() : t->actionConnect());
    m_connect->setIcon(connecting ? kit::icon(u"hourglass_empty") : kit::icon(u"link"));
    m_connect->setEnabled(!connecting);
}

QCoro::Task<void> QuickConnectScreen::connectNow() {
    // Only an empty text stops here; blanks are handed on and fail in their tab.
    if (m_host->text().isEmpty() || m_user->text().isEmpty()) co_return;
    setConnecting(true);
    const QString host = m_host->text().trimmed();
    const qint64 port = wholeNumber(m_port->text()).value_or(22);
    const QString user = m_user->text().trimmed();
    std::optional<QString> password;
    std::optional<QString> keyId;
    if (m_useKey->isChecked()) keyId = m_keyId;
    else password = m_password->text();
    const std::optional<QString> proxyHost = trimmedOrNone(m_proxyHost->text());
    const std::optional<qint64> proxyPort =
        m_proxyPort->text().trimmed().isEmpty() ? std::nullopt : wholeNumber(m_proxyPort->text());
    const std::optional<QString> proxyUser = trimmedOrNone(m_proxyUser->text());
    const std::optional<QString> proxyPassword =
        m_proxyPassword->text().isEmpty() ? std::nullopt : std::optional<QString>(m_proxyPassword->text());

    QPointer<QuickConnectScreen> self(this);
    std::shared_ptr<SSHSession> session;
    try {
        session = co_await m_app.quickConnect(host, port, user, password, keyId, proxyHost, proxyPort, proxyUser,
                                              proxyPassword);
    } catch (...) {
        if (self) setConnecting(false);
        throw;
    }
    if (!self) co_return;
    setConnecting(false);
    if (!session) co_return;
    if (m_embedded) {
        if (m_openTerminal) m_openTerminal(session);
        if (self && m_onConnected) m_onConnected();
    } else {
        // The terminal takes this page's place.
        OpenTerminal open = m_openTerminal;
        closePage(this);
        if (open) open(session);
    }
}

}  // namespace qo
