#include "screens/connections/connection_editor_screen.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "platform/net/http_proxy.h"
#include "platform/secrets/secrets_store.h"
#include "screens/keys/key_manager_screen.h"
#include "screens/screen_parts.h"
#include "screens/tunnels/wireguard_profiles_screen.h"
#include "services/app/app_state.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/storage/storage_service.h"
#include "utils/connection_grouping.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/toast.h"
#include "widgets/kit/plain_text.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStringListModel>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("connection_editor");
// The proxy test needs a target; with no host typed yet, ask the proxy for a well-known name.
const QString kProxyTestPlaceholderHost = QStringLiteral("example.com");

// Puts the combo on the entry whose data equals the id; no selection when none does.
void selectData(QComboBox *box, const QVariant &data) {
    const int index = box->findData(data);
    box->setCurrentIndex(index);
}

}  // namespace

QStringList groupSuggestions(const QStringList &groups, const QString &text) {
    const QString needle = text.trimmed().toLower();
    if (needle.isEmpty()) return groups;
    QStringList out;
    for (const QString &g : groups) {
        const QString lower = g.toLower();
        if (lower.contains(needle) && lower != needle) out << g;
    }
    return out;
}

ColourSwatch::ColourSwatch(std::optional<qint64> colour, QWidget *parent) : QAbstractButton(parent), m_colour(colour) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(32, 32);
    setObjectName(colour ? QStringLiteral("swatch-") + QString::number(quint32(*colour), 16).toUpper()
                         : QStringLiteral("swatch-none"));
    setAccessibleName(colour ? QColor::fromRgba(quint32(*colour)).name(QColor::HexRgb)
                             : AppLocalizations::of()->editorWireguardProfileNone());
}

void ColourSwatch::paintEvent(QPaintEvent *) {
    const kit::UiColors &c = kit::uiColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const int border = selected ? 3 : 1;
    const QRectF r = QRectF(rect()).adjusted(border / 2.0 + 0.5, border / 2.0 + 0.5, -border / 2.0 - 0.5,
                                             -border / 2.0 - 0.5);
    p.setBrush(m_colour ? QBrush(QColor::fromRgba(quint32(*m_colour))) : QBrush(Qt::NoBrush));
    p.setPen(QPen(selected ? c.primary : c.divider, border));
    p.drawEllipse(r);
    if (!m_colour) {
        // The no-entry sign: a ring crossed by a slash.
        const QRectF inner = r.adjusted(8, 8, -8, -8);
        p.setPen(QPen(c.onSurfaceDim, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(inner);
        p.drawLine(QLineF(inner.bottomLeft() + QPointF(2.3, -2.3), inner.topRight() + QPointF(-2.3, 2.3)));
    } else if (selected) {
        p.setPen(Qt::white);
        p.setFont(kit::iconFont(18));
        p.drawText(rect(), Qt::AlignCenter, kit::iconGlyph(u"check"));
    }
    if (hasFocus()) {
        p.setPen(QPen(c.primary, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

ConnectionEditorScreen::ConnectionEditorScreen(AppState &app, std::optional<SSHConnection> connection, bool embedded,
                                               std::function<void()> onSaved, QWidget *parent)
    : QWidget(parent), m_app(app), m_connection(std::move(connection)), m_onSaved(std::move(onSaved)),
      m_embedded(embedded) {
    setObjectName(QStringLiteral("connection-editor"));
    build(embedded);
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    connect(m_proxyPassword, &QLineEdit::textEdited, this, [this] { m_proxyPasswordEdited = true; });
    resetForm();
    connect(&m_app, &AppState::changed, this, &ConnectionEditorScreen::rebuildLists);
    launchGuarded(hydrateSecrets(), kComponent);
}

ConnectionEditorScreen::~ConnectionEditorScreen() = default;

void ConnectionEditorScreen::setConnection(std::optional<SSHConnection> connection) {
    m_connection = std::move(connection);
    ++m_generation;
    resetForm();
    launchGuarded(hydrateSecrets(), kComponent);
}

void ConnectionEditorScreen::build(bool embedded) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &colours = kit::uiColors();

    auto *body = new QWidget;
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(20, 16, 20, 24);
    form->setSpacing(12);

    m_save = new QPushButton(t->actionSave());
    m_save->setObjectName(QStringLiteral("editor-save"));
    m_save->setAccessibleName(t->actionSave());
    m_save->setIcon(kit::icon(u"save"));
    connect(m_save, &QPushButton::clicked, this, [this] { launchSave(save(), kComponent, this); });
    if (embedded) {
        auto *top = new QHBoxLayout;
        top->addStretch(1);
        top->addWidget(m_save);
        form->addLayout(top);
    }

    // Name
    m_name = formLineEdit(t->connectionNameHint());
    m_nameField = new FormField(t->fieldName(), m_name);
    form->addWidget(m_nameField);

    // Group, with suggestions from the saved connections' groups
    m_group = formLineEdit();
    m_group->addAction(kit::icon(u"folder"), QLineEdit::LeadingPosition);
    m_groupModel = new QStringListModel(this);
    m_groupCompleter = new QCompleter(m_groupModel, this);
    m_groupCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_groupCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    m_groupCompleter->setMaxVisibleItems(8);
    m_groupCompleter->popup()->setMaximumHeight(200);
    m_group->setCompleter(m_groupCompleter);
    connect(m_group, &QLineEdit::textEdited, this, [this] { updateGroupSuggestions(true); });
    form->addWidget(new FormField(t->editorGroupLabel(), m_group, t->editorGroupHelp()));

    // Label colour
    auto *colourBox = new QWidget;
    auto *colourLayout = new QVBoxLayout(colourBox);
    colourLayout->setContentsMargins(0, 0, 0, 0);
    auto *colourHead = new QHBoxLayout;
    auto *paletteIcon = kit::plainLabel();
    paletteIcon->setPixmap(kit::icon(u"palette").pixmap(18, 18));
    colourHead->addWidget(paletteIcon);
    colourHead->addWidget(kit::plainLabel(t->editorLabelColor()));
    colourHead->addStretch(1);
    colourLayout->addLayout(colourHead);
    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(8);
    std::vector<std::optional<qint64>> choices{std::nullopt};
    for (qint64 c : kConnectionLabelColours) choices.emplace_back(c);
    for (const auto &choice : choices) {
        auto *swatch = new ColourSwatch(choice);
        connect(swatch, &QAbstractButton::clicked, this, [this, choice] {
            m_colour = choice;
            rebuildColours();
        });
        m_swatches << swatch;
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch(1);
    colourLayout->addLayout(swatchRow);
    colourBox->setAccessibleName(t->editorLabelColor());
    form->addWidget(colourBox);

    // Protocol
    m_protocolBox = new QComboBox;
    m_protocolBox->addItem(QStringLiteral("SSH"), int(ConnectionProtocol::ssh));
    m_protocolBox->addItem(QStringLiteral("Telnet"), int(ConnectionProtocol::telnet));
    connect(m_protocolBox, &QComboBox::activated, this, [this](int index) {
        m_protocol = ConnectionProtocol(m_protocolBox->itemData(index).toInt());
        updateVisibility();
    });
    form->addWidget(new FormField(t->editorProtocolLabel(), m_protocolBox));
    m_telnetWarning = noticeBox(QStringLiteral("warning"), t->editorTelnetWarning(), colours.warning);
    m_telnetWarning->setObjectName(QStringLiteral("telnet-warning"));
    form->addWidget(m_telnetWarning);

    // Host and port
    auto *hostRow = new QHBoxLayout;
    m_host = formLineEdit();
    m_hostField = new FormField(t->fieldHost(), m_host);
    m_port = formLineEdit();
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    auto *portField = new FormField(t->fieldPort(), m_port);
    hostRow->addWidget(m_hostField, 3);
    hostRow->addWidget(portField, 1, Qt::AlignTop);
    form->addLayout(hostRow);

    m_user = formLineEdit();
    m_userField = new FormField(t->fieldUsername(), m_user);
    form->addWidget(m_userField);

    m_useKey = switchRow(form, t->fieldAuthByKey());
    connect(m_useKey, &QCheckBox::toggled, this, [this] { updateVisibility(); });

    m_password = formLineEdit();
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordField = new FormField(t->fieldPassword(), m_password);
    form->addWidget(m_passwordField);

    m_keyBox = new QComboBox;
    m_keyBox->setPlaceholderText(t->fieldSshKeyPick());
    connect(m_keyBox, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_keyBox->itemData(index);
        m_keyId = data.isNull() ? std::nullopt : std::optional<QString>(data.toString());
    });
    m_keyField = new FormField(t->fieldSshKey(), m_keyBox);
    form->addWidget(m_keyField);

    m_noKeys = new QFrame;
    m_noKeys->setObjectName(QStringLiteral("no-keys-box"));
    static_cast<QFrame *>(m_noKeys)->setFrameShape(QFrame::StyledPanel);
    auto *noKeysLayout = new QVBoxLayout(m_noKeys);
    auto *noKeysText = kit::plainLabel(t->fieldNoKeysHint());
    noKeysText->setWordWrap(true);
    noKeysLayout->addWidget(noKeysText);
    auto *noKeysAction = new QPushButton(kit::icon(u"vpn_key"), t->editorNoKeysAction());
    noKeysAction->setAccessibleName(t->editorNoKeysAction());
    connect(noKeysAction, &QPushButton::clicked, this, &ConnectionEditorScreen::openKeyManager);
    noKeysLayout->addWidget(noKeysAction, 0, Qt::AlignLeft);
    form->addWidget(m_noKeys);

    m_keepAlive = formLineEdit();
    m_keepAlive->setInputMethodHints(Qt::ImhDigitsOnly);
    form->addWidget(new FormField(t->fieldKeepalive(), m_keepAlive));

    m_autoCommand = new QPlainTextEdit;
    m_autoCommand->setPlaceholderText(QStringLiteral("sudo su -"));
    m_autoCommand->setFont(monospaceFont());
    m_autoCommand->setTabChangesFocus(true);
    m_autoCommand->setFixedHeight(QFontMetrics(monospaceFont()).lineSpacing() * 2 + 16);
    form->addWidget(new FormField(t->fieldAutoCommand(), m_autoCommand, t->fieldAutoCommandHelp()));

    m_tmux = switchRow(form, t->editorTmuxLabel(), t->editorTmuxHint());
    connect(m_tmux, &QCheckBox::toggled, this, [this] { updateVisibility(); });
    m_tmuxSession = formLineEdit(QStringLiteral("agents"));
    m_tmuxSession->setFont(monospaceFont());
    m_tmuxSessionField = new FormField(t->editorTmuxSessionLabel(), m_tmuxSession, t->editorTmuxSessionHelp());
    form->addWidget(m_tmuxSessionField);

    m_fleet = switchRow(form, t->connectionInFleet(), t->connectionInFleetHint());
    m_journal = switchRow(form, t->connectionJournalCommands(), t->connectionJournalCommandsHelp());
    m_journal->setObjectName(QStringLiteral("journalCommandsSwitch"));

    m_jumpBox = new QComboBox;
    connect(m_jumpBox, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_jumpBox->itemData(index);
        m_jumpId = data.isNull() ? std::nullopt : std::optional<QString>(data.toString());
        updateVisibility();
    });
    form->addWidget(new FormField(t->editorProxyJumpLabel(), m_jumpBox, t->editorProxyJumpHelp()));

    m_wifi = formLineEdit(QStringLiteral("office-wifi"));
    form->addWidget(new FormField(t->editorWifiTriggerLabel(), m_wifi, t->editorWifiTriggerHelp()));

    // WireGuard
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    form->addWidget(divider);
    auto *wgHead = new QHBoxLayout;
    auto *vpnIcon = kit::plainLabel();
    vpnIcon->setPixmap(kit::icon(u"vpn_lock").pixmap(18, 18));
    wgHead->addWidget(vpnIcon);
    wgHead->addWidget(sectionLabel(t->editorWireguardTitle()));
    wgHead->addStretch(1);
    form->addLayout(wgHead);
    auto *wgHelp = kit::plainLabel(t->editorWireguardSelectHelp());
    wgHelp->setWordWrap(true);
    form->addWidget(wgHelp);
    m_wireguardBox = new QComboBox;
    m_wireguardBox->setObjectName(QStringLiteral("wgProfileSelector"));
    connect(m_wireguardBox, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_wireguardBox->itemData(index);
        m_wireguardId = data.isNull() ? std::nullopt : std::optional<QString>(data.toString());
    });
    form->addWidget(new FormField(t->editorWireguardProfileLabel(), m_wireguardBox));
    auto *wgImport = new QPushButton(kit::icon(u"upload_file"), t->editorWireguardImportNew());
    wgImport->setObjectName(QStringLiteral("wgImportNew"));
    connect(wgImport, &QPushButton::clicked, this, &ConnectionEditorScreen::importNewWgProfile);
    form->addWidget(wgImport, 0, Qt::AlignLeft);

    // HTTP proxy
    form->addWidget(sectionLabel(t->editorProxyTitle()));
    const ProxyFields proxy = addProxyFields(form);
    m_proxyHost = proxy.host;
    m_proxyPort = proxy.port;
    m_proxyUser = proxy.user;
    m_proxyPassword = proxy.password;
    connect(m_proxyHost, &QLineEdit::textChanged, this, &ConnectionEditorScreen::updateProxyTestButton);
    m_jumpNote = noticeBox(QStringLiteral("info"), t->editorProxyJumpNote(), colours.onSurfaceDim);
    form->addWidget(m_jumpNote);

    auto *testRow = new QHBoxLayout;
    m_proxyTest = new QPushButton;
    m_proxyTest->setObjectName(QStringLiteral("proxy-test"));
    connect(m_proxyTest, &QPushButton::clicked, this, [this] { launchGuarded(testProxy(), kComponent); });
    testRow->addWidget(m_proxyTest);
    m_proxyIcon = kit::plainLabel();
    testRow->addWidget(m_proxyIcon);
    m_proxyText = kit::plainLabel();
    m_proxyText->setObjectName(QStringLiteral("proxy-test-outcome"));
    QFont small = m_proxyText->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_proxyText->setFont(small);
    m_proxyText->setWordWrap(true);
    testRow->addWidget(m_proxyText, 1);
    form->addLayout(testRow);
    form->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(scroll);
    } else {
        outer->addWidget(pageFrame(m_connection ? t->editConnectionTitle() : t->newConnectionTitle(), scroll, {m_save}));
    }
}

void ConnectionEditorScreen::resetForm() {
    const std::optional<SSHConnection> &c = m_connection;
    m_name->setText(c ? c->name : QString());
    m_host->setText(c ? c->host : QString());
    m_port->setText(c ? QString::number(c->port) : QStringLiteral("22"));
    m_user->setText(c ? c->username : QString());
    m_password->setText(c ? c->password.value_or(QString()) : QString());
    m_keepAlive->setText(c ? QString::number(c->keepAliveInterval) : QStringLiteral("30"));
    m_autoCommand->setPlainText(c ? c->autoCommand.value_or(QString()) : QString());
    m_wifi->setText(c ? c->triggerWifiSsid.value_or(QString()) : QString());
    m_tmuxSession->setText(c ? c->tmuxSessionName.value_or(QString()) : QString());
    m_group->setText(c ? c->group.value_or(QString()) : QString());
    m_proxyHost->setText(c ? c->httpProxyHost.value_or(QString()) : QString());
    m_proxyPort->setText(c && c->httpProxyPort ? QString::number(*c->httpProxyPort) : QString());
    m_proxyUser->setText(c ? c->httpProxyUser.value_or(QString()) : QString());
    m_proxyPassword->setText(c ? c->httpProxyPassword.value_or(QString()) : QString());
    m_protocol = c ? c->protocol : ConnectionProtocol::ssh;
    // Local is never offered; such a record shows SSH.
    m_protocolBox->setCurrentIndex(m_protocol == ConnectionProtocol::telnet ? 1 : 0);
    m_useKey->setChecked(c && c->useKey);
    m_fleet->setChecked(c && c->inFleet);
    m_tmux->setChecked(c && c->tmuxAutoAttach);
    m_journal->setChecked(c && c->journalCommands);
    m_keyId = c ? c->privateKeyId : std::nullopt;
    m_jumpId = c ? c->proxyJumpId : std::nullopt;
    m_colour = c ? c->colorValue : std::nullopt;
    m_wireguardId = c ? c->wireguardProfileId : std::nullopt;
    m_testing = false;
    m_proxyOk.reset();
    m_proxyOutcome.clear();
    m_secrets = c ? Secrets::loading : Secrets::none;
    m_passwordEdited = false;
    m_proxyPasswordEdited = false;
    for (FormField *f : {m_nameField, m_hostField, m_userField}) f->setError({});
    rebuildLists();
    rebuildColours();
    updateVisibility();
    updateProxyTestButton();
}

void ConnectionEditorScreen::rebuildLists() {
    rebuildKeyChoices();
    rebuildJumpChoices();
    rebuildWireguardChoices();
    m_groupModel->setStringList(groupSuggestions(existingGroups(m_app.connections()), m_group->text()));
    updateVisibility();
}

void ConnectionEditorScreen::rebuildKeyChoices() {
    const QList<SSHKeyPair> keys = m_app.allKeys();
    m_keyBox->clear();
    const bool known = m_keyId && std::any_of(keys.cbegin(), keys.cend(), [this](const SSHKeyPair &k) {
                           return k.id == *m_keyId;
                       });
    if (m_keyId && !known) {
        // A key that is gone (or not readable here) stays chosen and is saved unchanged.
        const QString shown = SshDirKeysService::filenameFromId(*m_keyId).value_or(*m_keyId);
        m_keyBox->addItem(kit::icon(u"help_outline"), shown, *m_keyId);
    }
    for (const SSHKeyPair &k : keys) {
        if (k.source == SshKeySource::discovered) m_keyBox->addItem(kit::icon(u"lock"), k.name, k.id);
        else m_keyBox->addItem(k.name, k.id);
    }
    selectData(m_keyBox, m_keyId ? QVariant(*m_keyId) : QVariant());
}

void ConnectionEditorScreen::rebuildJumpChoices() {
    const auto t = AppLocalizations::of();
    m_jumpBox->clear();
    m_jumpBox->addItem(t->editorProxyJumpDirect(), QVariant());
    for (const SSHConnection &c : m_app.connections()) {
        if (m_connection && c.id == m_connection->id) continue;
        m_jumpBox->addItem(c.name + QStringLiteral(" (") + c.host + QLatin1Char(')'), c.id);
    }
    // An id that matches no loaded connection shows no selection and is kept.
    if (m_jumpId) selectData(m_jumpBox, *m_jumpId);
    else m_jumpBox->setCurrentIndex(0);
}

void ConnectionEditorScreen::rebuildWireguardChoices() {
    const auto t = AppLocalizations::of();
    const QList<WireGuardProfileEntity> &profiles = m_app.wireguardProfiles();
    m_wireguardBox->clear();
    m_wireguardBox->addItem(t->editorWireguardProfileNone(), QVariant());
    const bool known = m_wireguardId && std::any_of(profiles.cbegin(), profiles.cend(), [this](const auto &p) {
                           return p.id == *m_wireguardId;
                       });
    if (m_wireguardId && !known) m_wireguardBox->addItem(kit::icon(u"help_outline"), *m_wireguardId, *m_wireguardId);
    for (const WireGuardProfileEntity &p : profiles) m_wireguardBox->addItem(p.name, p.id);
    if (m_wireguardId) selectData(m_wireguardBox, *m_wireguardId);
    else m_wireguardBox->setCurrentIndex(0);
}

void ConnectionEditorScreen::importNewWgProfile() {
    QObject::disconnect(m_wgAddedListener);
    QSet<QString> known;
    for (const WireGuardProfileEntity &p : m_app.wireguardProfiles()) known.insert(p.id);
    // The first profile that shows up after this press, by whatever means, becomes the choice.
    m_wgAddedListener = connect(&m_app, &AppState::changed, this, [this, known] {
        for (const WireGuardProfileEntity &p : m_app.wireguardProfiles()) {
            if (known.contains(p.id)) continue;
            QObject::disconnect(m_wgAddedListener);
            m_wireguardId = p.id;
            rebuildWireguardChoices();
            return;
        }
    });
    WireGuardManagerScreen::showAddProfileDialog(this, m_app);
}

void ConnectionEditorScreen::rebuildColours() {
    for (ColourSwatch *s : m_swatches) s->setChecked(s->colour() == m_colour);
}

void ConnectionEditorScreen::updateVisibility() {
    const bool telnet = m_protocol == ConnectionProtocol::telnet;
    m_telnetWarning->setVisible(telnet);
    const bool useKey = m_useKey->isChecked();
    const bool haveKeys = !m_app.allKeys().isEmpty() || m_keyId.has_value();
    m_passwordField->setVisible(!useKey);
    m_keyField->setVisible(useKey && haveKeys);
    m_noKeys->setVisible(useKey && !haveKeys);
    m_tmuxSessionField->setVisible(m_tmux->isChecked());
    m_jumpNote->setVisible(m_jumpId.has_value());
}

void ConnectionEditorScreen::updateProxyTestButton() {
    const auto t = AppLocalizations::of();
    m_proxyTest->setText(m_testing ? t->editorProxyTesting() : t->editorProxyTest());
    m_proxyTest->setAccessibleName(t->editorProxyTest());
    m_proxyTest->setIcon(m_testing ? kit::icon(u"hourglass_empty") : kit::icon(u"network_check"));
    m_proxyTest->setEnabled(!m_testing && !m_proxyHost->text().trimmed().isEmpty());
    const kit::UiColors &c = kit::uiColors();
    if (m_proxyOutcome.isEmpty()) {
        m_proxyIcon->clear();
        m_proxyText->clear();
        return;
    }
    m_proxyIcon->setPixmap(
        (m_proxyOk.value_or(false) ? kit::icon(u"check_circle", c.success) : kit::icon(u"error", c.error)).pixmap(18, 18));
    m_proxyText->setText(m_proxyOutcome);
}

void ConnectionEditorScreen::updateGroupSuggestions(bool open) {
    const QStringList suggestions = groupSuggestions(existingGroups(m_app.connections()), m_group->text());
    m_groupModel->setStringList(suggestions);
    if (open && !suggestions.isEmpty()) m_groupCompleter->complete();
    else m_groupCompleter->popup()->hide();
}

bool ConnectionEditorScreen::validate() {
    const auto t = AppLocalizations::of();
    bool ok = true;
    // Only an empty text is missing: blanks pass (and are saved trimmed).
    for (auto [field, edit] : {std::pair{m_nameField, m_name}, {m_hostField, m_host}, {m_userField, m_user}}) {
        const bool missing = edit->text().isEmpty();
        field->setError(missing ? t->fieldRequired() : QString());
        ok = ok && !missing;
    }
    return ok;
}

SSHConnection ConnectionEditorScreen::buildRecord() const {
    SSHConnection c;
    c.id = m_connection ? m_connection->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.name = m_name->text().trimmed();
    c.host = m_host->text().trimmed();
    c.username = m_user->text().trimmed();
    c.protocol = m_protocol;
    c.port = wholeNumber(m_port->text()).value_or(m_protocol == ConnectionProtocol::telnet ? 23 : 22);
    // Until the stored secrets are in the form, an untouched field keeps its stored secret (none
    // tells AppState to keep it); only what the user typed, or emptied, replaces it.
    const bool secretsShown = !m_connection || m_secrets == Secrets::loaded;
    if (!m_useKey->isChecked()) {
        c.password = secretsShown || m_passwordEdited ? std::optional<QString>(m_password->text()) : std::nullopt;
        c.privateKeyId.reset();
        c.useKey = false;
    } else {
        // An empty password (not none) tells the store to delete the stored one.
        c.password = QString();
        c.privateKeyId = m_keyId;
        c.useKey = m_protocol == ConnectionProtocol::ssh;
    }
    c.keepAliveInterval = wholeNumber(m_keepAlive->text()).value_or(30);
    c.lastUsed = m_connection ? m_connection->lastUsed : std::nullopt;
    c.autoCommand = trimmedOrNone(m_autoCommand->toPlainText());
    c.triggerWifiSsid = trimmedOrNone(m_wifi->text());
    c.tmuxSessionName = trimmedOrNone(m_tmuxSession->text());
    c.group = SSHConnection::normalizeGroup(trimmedOrNone(m_group->text()));
    c.proxyJumpId = m_jumpId;
    c.colorValue = m_colour;
    c.wireguardProfileId = m_wireguardId;
    c.httpProxyHost = trimmedOrNone(m_proxyHost->text());
    c.httpProxyUser = trimmedOrNone(m_proxyUser->text());
    c.httpProxyPort = m_proxyPort->text().trimmed().isEmpty() ? std::nullopt : wholeNumber(m_proxyPort->text());
    // Likewise an emptied proxy password field deletes the stored one.
    c.httpProxyPassword =
        secretsShown || m_proxyPasswordEdited ? std::optional<QString>(m_proxyPassword->text()) : std::nullopt;
    c.inFleet = m_fleet->isChecked();
    c.tmuxAutoAttach = m_tmux->isChecked();
    c.journalCommands = m_journal->isChecked();
    return c;
}

QCoro::Task<void> ConnectionEditorScreen::save() {
    if (!validate()) co_return;
    const SSHConnection record = buildRecord();
    QPointer<ConnectionEditorScreen> self(this);
    // A failing write is shown by launchSave; the form stays as it is.
    co_await m_app.saveConnection(record);
    if (!self) co_return;
    if (m_embedded) {
        if (m_onSaved) m_onSaved();
    } else {
        closePage(this);
    }
}

QCoro::Task<void> ConnectionEditorScreen::hydrateSecrets() {
    if (!m_connection) co_return;
    const SSHConnection c = *m_connection;
    const int generation = m_generation;
    QPointer<ConnectionEditorScreen> self(this);
    AppState &app = m_app;
    std::optional<QString> password = c.password;
    std::optional<QString> proxyPassword = c.httpProxyPassword;
    QString failure;
    try {
        if (!password) {
            auto reading = app.storage().readConnectionPassword(c.id);
            password = co_await std::move(reading);
        }
        if (!proxyPassword) {
            auto reading = app.storage().readConnectionProxyPassword(c.id);
            proxyPassword = co_await std::move(reading);
        }
    } catch (const SecretStoreError &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || generation != m_generation) co_return;
    if (!failure.isEmpty()) {
        // The stored secrets stay where they are; the user learns why the fields are empty.
        m_secrets = Secrets::unreadable;
        // After this turn of the event loop: a keyring that fails at once does so while the screen
        // is still being built, before it sits in its window.
        const QString text = AppLocalizations::of()->editorSecretsUnreadable(failure);
        QTimer::singleShot(0, this, [this, text] { kit::Toast::show(this, text); });
        co_return;
    }
    // What the user typed meanwhile wins.
    if (password && m_password->text().isEmpty()) m_password->setText(*password);
    if (proxyPassword && m_proxyPassword->text().isEmpty()) m_proxyPassword->setText(*proxyPassword);
    m_secrets = Secrets::loaded;
}

QCoro::Task<void> ConnectionEditorScreen::testProxy() {
    const auto t = AppLocalizations::of();
    m_testing = true;
    m_proxyOk.reset();
    m_proxyOutcome.clear();
    updateProxyTestButton();
    const QString proxyHost = m_proxyHost->text().trimmed();
    const int proxyPort = int(wholeNumber(m_proxyPort->text()).value_or(8080));
    const QString host = m_host->text().trimmed();
    const QString targetHost = host.isEmpty() ? kProxyTestPlaceholderHost : host;
    const int targetPort = int(wholeNumber(m_port->text()).value_or(22));
    const std::optional<QString> user = trimmedOrNone(m_proxyUser->text());
    const std::optional<QString> password =
        m_proxyPassword->text().isEmpty() ? std::nullopt : std::optional<QString>(m_proxyPassword->text());
    const int generation = m_generation;
    QPointer<ConnectionEditorScreen> self(this);
    ProxyTestResult result;
    try {
        result = co_await testHttpProxy(password, proxyHost, proxyPort, targetHost, targetPort, user,
                                        m_clock ? *m_clock : Clock::system());
    } catch (...) {
        if (self && generation == m_generation) {
            m_testing = false;
            updateProxyTestButton();
        }
        throw;
    }
    if (!self || generation != m_generation) co_return;
    m_proxyOk = result.ok;
    m_proxyOutcome = result.ok ? t->editorProxyOk() : t->editorProxyFailed(result.message);
    m_testing = false;
    updateProxyTestButton();
}

void ConnectionEditorScreen::openKeyManager() { pushPage(this, new KeyManagerScreen(m_app, /*embedded*/ false)); }

}  // namespace qo
