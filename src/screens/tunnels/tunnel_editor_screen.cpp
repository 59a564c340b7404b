#include "screens/tunnels/tunnel_editor_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "widgets/desktop_panel.h"
#include "widgets/kit/plain_text.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("tunnel_editor");

// A label above its field; the field is named by the label for the keyboard and for tests.
QWidget *labelled(QLabel **label, QWidget *field) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    *label = kit::plainLabel(box);
    (*label)->setBuddy(field);
    layout->addWidget(*label);
    layout->addWidget(field);
    return box;
}

void setLabel(QLabel *label, QWidget *field, const QString &text) {
    label->setText(text);
    field->setAccessibleName(text);
}

// Ports are typed as digits; the value itself is checked on save.
QLineEdit *portField(const QString &text) {
    auto *edit = new QLineEdit(text);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    return edit;
}

}  // namespace

TunnelEditorScreen::TunnelEditorScreen(AppState &app, std::optional<Tunnel> editing, bool embedded,
                                       std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_app(app), m_editing(std::move(editing)), m_embedded(embedded), m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("tunnel-editor"));
    const auto t = AppLocalizations::of();
    const Tunnel *e = m_editing ? &*m_editing : nullptr;
    m_title = e ? t->tunnelEdit() : t->tunnelNew();

    m_save = new QPushButton(t->actionSave());
    m_save->setObjectName(QStringLiteral("tunnel-save"));
    m_save->setFlat(true);
    connect(m_save, &QPushButton::clicked, this, [this] { launchSave(save(), kComponent, this); });

    QVBoxLayout *form = nullptr;
    QScrollArea *scroll = scrollingColumn(&form, {16, 16, 16, 16}, 16);

    QLabel *label = nullptr;
    m_name = new QLineEdit(e ? e->name : QString());
    m_name->setObjectName(QStringLiteral("tunnel-name"));
    form->addWidget(labelled(&label, m_name));
    setLabel(label, m_name, t->fieldName());

    m_typeBox = new QComboBox;
    m_typeBox->setObjectName(QStringLiteral("tunnel-type"));
    m_typeBox->addItem(t->tunnelTypeDynamic(), int(TunnelType::dynamic));
    m_typeBox->addItem(t->tunnelTypeLocal(), int(TunnelType::local));
    m_typeBox->addItem(t->tunnelTypeRemote(), int(TunnelType::remote));
    form->addWidget(labelled(&label, m_typeBox));
    setLabel(label, m_typeBox, t->tunnelTypeLabel());

    m_connectionBox = new QComboBox;
    m_connectionBox->setObjectName(QStringLiteral("tunnel-connection"));
    m_connectionId = e ? std::optional<QString>(e->connectionId) : std::nullopt;
    form->addWidget(labelled(&label, m_connectionBox));
    setLabel(label, m_connectionBox, t->tunnelSshConnection());
    connect(m_connectionBox, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_connectionBox->itemData(index);
        m_connectionId = data.isNull() ? std::nullopt : std::optional<QString>(data.toString());
    });

    m_localPort = portField(QString::number(e ? e->localPort : 1080));
    m_localPort->setObjectName(QStringLiteral("tunnel-local-port"));
    form->addWidget(labelled(&m_localPortLabel, m_localPort));

    m_remoteHost = new QLineEdit(e ? e->remoteHost.value_or(QString()) : QString());
    m_remoteHost->setObjectName(QStringLiteral("tunnel-remote-host"));
    m_remoteHost->setPlaceholderText(QStringLiteral("localhost"));
    m_hostBox = labelled(&m_remoteHostLabel, m_remoteHost);
    m_remotePort = portField(QString::number(e && e->remotePort ? *e->remotePort : 80));
    m_remotePort->setObjectName(QStringLiteral("tunnel-remote-port"));
    m_portBox = labelled(&m_remotePortLabel, m_remotePort);
    m_farFields = new QVBoxLayout;
    m_farFields->setContentsMargins(0, 0, 0, 0);
    m_farFields->setSpacing(16);
    m_farFields->addWidget(m_hostBox);
    m_farFields->addWidget(m_portBox);
    form->addLayout(m_farFields);
    form->addStretch(1);

    connect(m_typeBox, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_typeBox->itemData(index);
        setType(data.isValid() ? TunnelType(data.toInt()) : TunnelType::dynamic);
    });
    setType(e ? e->type : TunnelType::dynamic);
    rebuildConnections();
    // Connections added or renamed elsewhere show up; the choice stays.
    connect(&m_app, &AppState::changed, this, &TunnelEditorScreen::rebuildConnections);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_embedded) {
        outer->addWidget(new DesktopPanelDetailScaffold(m_title, scroll, [this] {
            if (m_onClose) m_onClose();
        }, m_save));
    } else {
        outer->addWidget(pageFrame(m_title, scroll, {m_save}));
    }
    m_name->setFocus();
}

void TunnelEditorScreen::setType(TunnelType type) {
    const auto t = AppLocalizations::of();
    m_type = type;
    for (int i = 0; i < m_typeBox->count(); ++i) {
        if (m_typeBox->itemData(i).toInt() == int(type)) m_typeBox->setCurrentIndex(i);
    }
    setLabel(m_localPortLabel, m_localPort,
             type == TunnelType::remote ? t->tunnelRemoteLocalPort() : t->tunnelLocalPort());
    // Local: the host the server connects to, then its port. Remote: the port the server opens,
    // then the host on this side that its connections go to.
    m_farFields->removeWidget(m_hostBox);
    m_farFields->removeWidget(m_portBox);
    if (type == TunnelType::remote) {
        m_farFields->addWidget(m_portBox);
        m_farFields->addWidget(m_hostBox);
        setLabel(m_remotePortLabel, m_remotePort, t->tunnelRemoteServerPort());
        setLabel(m_remoteHostLabel, m_remoteHost, t->tunnelRemoteLocalHost());
    } else {
        m_farFields->addWidget(m_hostBox);
        m_farFields->addWidget(m_portBox);
        setLabel(m_remoteHostLabel, m_remoteHost, t->tunnelRemoteHost());
        setLabel(m_remotePortLabel, m_remotePort, t->tunnelRemotePort());
    }
    // The fields keep their text while hidden: switching back shows it again.
    const bool far = type != TunnelType::dynamic;
    m_hostBox->setVisible(far);
    m_portBox->setVisible(far);
}

void TunnelEditorScreen::rebuildConnections() {
    m_connectionBox->clear();
    for (const SSHConnection &c : m_app.connections()) {
        m_connectionBox->addItem(c.name + QStringLiteral("  (") + c.host + QLatin1Char(')'), c.id);
    }
    // An id that matches no loaded connection (or none) shows no selection and is kept.
    m_connectionBox->setCurrentIndex(m_connectionId ? m_connectionBox->findData(*m_connectionId) : -1);
}

QCoro::Task<void> TunnelEditorScreen::save() {
    // A second press while the first save is under way would store a new tunnel twice.
    if (m_saving || !m_connectionId) co_return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) co_return;
    const qint64 localPort = wholeNumber(m_localPort->text()).value_or(0);
    if (localPort <= 0) co_return;

    Tunnel tunnel;
    tunnel.id = m_editing ? m_editing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    tunnel.name = name;
    tunnel.type = m_type;
    tunnel.localPort = localPort;
    if (m_type != TunnelType::dynamic) {
        // An empty field is no host: the forward then goes to "localhost", as the field's hint shows.
        const QString host = m_remoteHost->text().trimmed();
        tunnel.remoteHost = host.isEmpty() ? std::nullopt : std::optional<QString>(host);
        tunnel.remotePort = wholeNumber(m_remotePort->text()).value_or(0);
    }
    tunnel.connectionId = *m_connectionId;

    const auto save = [&] { return m_app.saveTunnel(tunnel); };
    co_await saveThenClose(this, m_saving, save, m_embedded, m_onClose);
}

}  // namespace qo
