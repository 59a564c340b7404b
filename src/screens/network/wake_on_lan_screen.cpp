#include "screens/network/wake_on_lan_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/screen_parts.h"
#include "services/network_tools/wake_device_service.h"
#include "services/network_tools/wake_on_lan.h"
#include "services/storage/journal_recorder.h"
#include "utils/journal/journal_texts.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"
#include "widgets/tool_content_wrap.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <chrono>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("wake_on_lan");
const QString kDefaultBroadcast = QStringLiteral("255.255.255.255");

}  // namespace

WakeDeviceDialog::WakeDeviceDialog(WakeDeviceService &service, std::optional<WakeDevice> device, QWidget *parent)
    : QWidget(parent), m_service(service), m_device(std::move(device)) {
    setObjectName(QStringLiteral("wol-device-dialog"));
    // Room for every field and the answer row without scrolling.
    setMinimumSize(480, 460);
    const auto t = AppLocalizations::of();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sectionLabel(m_device ? t->wolEditDevice() : t->wolAddDevice()));

    m_name = formLineEdit(QStringLiteral("NAS, Workstation, …"));
    m_name->setObjectName(QStringLiteral("wol-name"));
    m_name->setAccessibleName(t->wolName());
    layout->addWidget(new FormField(t->wolName(), m_name));

    m_mac = formLineEdit(QStringLiteral("AA:BB:CC:DD:EE:FF"));
    m_mac->setObjectName(QStringLiteral("wol-mac"));
    m_mac->setAccessibleName(t->wolMac());
    m_mac->setFont(monospaceFont());
    m_mac->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9a-fA-F:.\\-]*")), m_mac));
    m_macField = new FormField(t->wolMac(), m_mac, t->wolMacHint());
    m_macField->errorLabel()->setWordWrap(true);
    layout->addWidget(m_macField);
    connect(m_mac, &QLineEdit::textEdited, this, [this] { m_macField->setError({}); });

    auto *line = new QHBoxLayout;
    m_broadcast = formLineEdit(kDefaultBroadcast);
    m_broadcast->setObjectName(QStringLiteral("wol-broadcast"));
    m_broadcast->setAccessibleName(t->wolBroadcast());
    m_broadcast->setFont(monospaceFont());
    line->addWidget(new FormField(t->wolBroadcast(), m_broadcast), 3);
    m_port = formLineEdit();
    m_port->setObjectName(QStringLiteral("wol-port"));
    m_port->setAccessibleName(t->wolPort());
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    m_portField = new FormField(t->wolPort(), m_port);
    m_portField->errorLabel()->setWordWrap(true);
    line->addWidget(m_portField, 1);
    connect(m_port, &QLineEdit::textEdited, this, [this] { m_portField->setError({}); });
    layout->addLayout(line);
    QLabel *hint = kit::plainLabel(t->wolBroadcastHint());
    hint->setWordWrap(true);
    dimLabel(hint);
    layout->addWidget(hint);

    if (m_device) {
        m_name->setText(m_device->name);
        m_mac->setText(m_device->mac);
        m_broadcast->setText(m_device->broadcast);
        m_port->setText(QString::number(m_device->port));
    } else {
        m_broadcast->setText(kDefaultBroadcast);
        m_port->setText(QStringLiteral("9"));
    }

    layout->addStretch(1);
    auto *answers = new QHBoxLayout;
    answers->addStretch(1);
    auto *cancel = new QPushButton(t->actionCancel());
    cancel->setObjectName(QStringLiteral("wol-cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto *dialog = qobject_cast<QDialog *>(window())) dialog->reject();
    });
    answers->addWidget(cancel);
    m_save = new QPushButton(t->actionSave());
    m_save->setObjectName(QStringLiteral("wol-save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        launchGuarded(
            [](QPointer<WakeDeviceDialog> self) -> QCoro::Task<void> {
                const bool saved = co_await self->save();
                if (!self || !saved) co_return;
                if (auto *dialog = qobject_cast<QDialog *>(self->window())) dialog->accept();
            }(this),
            kComponent);
    });
    answers->addWidget(m_save);
    layout->addLayout(answers);
    if (!m_device) m_name->setFocus();
}

QCoro::Task<bool> WakeDeviceDialog::save() {
    const auto t = AppLocalizations::of();
    QPointer<WakeDeviceDialog> self(this);
    const QString name = m_name->text().trimmed();
    const QString macText = m_mac->text().trimmed();
    QString broadcast = m_broadcast->text().trimmed();
    if (broadcast.isEmpty()) broadcast = kDefaultBroadcast;
    const QString portText = m_port->text().trimmed();
    bool portOk = false;
    qint64 port = portText.toLongLong(&portOk);
    if (portText.isEmpty() || !portOk) port = 9;
    if (name.isEmpty()) {
        kit::Toast::show(this, t->wolNameRequired());
        co_return false;
    }
    QString mac;
    try {
        mac = WakeOnLan::formatMac(WakeOnLan::parseMac(macText));
    } catch (const ToolFormatError &e) {
        m_macField->setError(e.message());
        co_return false;
    }
    // A port is 16 bits on the wire: refuse here what would otherwise wrap to another port.
    if (!WakeOnLan::isValidPort(port)) {
        m_portField->setError(t->pingInvalidPort());
        co_return false;
    }
    WakeDevice device;
    device.id = m_device ? m_device->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    device.name = name;
    device.mac = mac;
    device.broadcast = broadcast;
    device.port = port;
    m_save->setEnabled(false);
    try {
        auto adding = m_service.add(device);
        co_await std::move(adding);
    } catch (const std::exception &e) {
        // The dialog stays with what was typed, so nothing is lost silently.
        if (!self) co_return false;
        m_save->setEnabled(true);
        kit::Toast::show(this, t->wolError(QString::fromUtf8(e.what())));
        co_return false;
    }
    co_return static_cast<bool>(self);
}

WakeOnLanScreen::WakeOnLanScreen(WakeDeviceService &service, JournalRecorder *journal, QWidget *parent)
    : QWidget(parent), m_service(service), m_journal(journal) {
    setObjectName(QStringLiteral("wake-on-lan"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column);
    auto *list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list);
    column->addStretch(1);

    m_add = new QPushButton(kit::icon(u"add"), t->wolAddDevice());
    m_add->setObjectName(QStringLiteral("wol-add"));
    m_add->setAccessibleName(t->wolAddDevice());
    connect(m_add, &QPushButton::clicked, this, [this] { launchGuarded(editDevice(std::nullopt), kComponent); });
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 16);
    bottom->addStretch(1);
    bottom->addWidget(m_add);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(scroll, 1);
    bodyLayout->addLayout(bottom);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolWakeOnLanTitle(), new ToolContentWrap(body), {}));
    connect(&m_service, &WakeDeviceService::changed, this, [this] { rebuild(); });
    rebuild();
}

void WakeOnLanScreen::rebuild() {
    const auto t = AppLocalizations::of();
    clearLayout(m_list);
    const QList<WakeDevice> devices = m_service.devices();
    if (devices.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("wol-empty"));
        auto *e = new QVBoxLayout(empty);
        auto *icon = new QLabel;
        icon->setPixmap(kit::icon(u"power_settings_new", kit::uiColors().onSurfaceDim).pixmap(64, 64));
        icon->setAlignment(Qt::AlignCenter);
        e->addWidget(icon);
        QLabel *title = kit::plainLabel(t->wolEmpty());
        title->setAlignment(Qt::AlignCenter);
        e->addWidget(title);
        QLabel *hint = kit::plainLabel(t->wolEmptyHint());
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        dimLabel(hint);
        e->addWidget(hint);
        m_list->addSpacing(40);
        m_list->addWidget(empty);
        return;
    }
    for (const WakeDevice &d : devices) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("wol-device"));
        card->setFrameShape(QFrame::StyledPanel);
        auto *row = new QHBoxLayout(card);
        auto *icon = new QLabel;
        icon->setPixmap(kit::icon(u"power_settings_new").pixmap(24, 24));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *name = kit::plainLabel(d.name);
        name->setObjectName(QStringLiteral("wol-device-name"));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        texts->addWidget(name);
        texts->addWidget(netToolMonoLabel(d.mac));
        texts->addWidget(netToolMonoLabel(QStringLiteral("→ %1:%2").arg(d.broadcast).arg(d.port)));
        row->addLayout(texts, 1);
        const bool sending = m_sending.contains(d.id);
        auto *wakeButton = new QToolButton;
        wakeButton->setObjectName(QStringLiteral("wol-wake"));
        wakeButton->setIcon(kit::icon(sending ? u"hourglass_empty" : u"send"));
        wakeButton->setToolTip(t->wolWake());
        wakeButton->setAccessibleName(t->wolWake() + QLatin1Char(' ') + d.name);
        wakeButton->setEnabled(!sending);
        connect(wakeButton, &QToolButton::clicked, this, [this, d] { launchGuarded(wake(d), kComponent); });
        row->addWidget(wakeButton);
        row->addWidget(cardMenuButton(
            d.name, {{QStringLiteral("edit"), t->actionEdit()}, {QStringLiteral("delete"), t->actionDelete()}}, this,
            [this, d](const QString &entry) {
                if (entry == QLatin1String("edit")) launchGuarded(editDevice(d), kComponent);
                if (entry == QLatin1String("delete")) launchGuarded(remove(d), kComponent);
            },
            {QStringLiteral("edit"), QStringLiteral("delete")}));
        m_list->addWidget(card);
    }
    // Room under the last card, so the add button never covers it.
    m_list->addSpacing(56);
}

QCoro::Task<void> WakeOnLanScreen::editDevice(std::optional<WakeDevice> device) {
    auto *dialog = new kit::ModalDialog(this);
    dialog->setObjectName(QStringLiteral("wol-dialog"));
    dialog->setContent(new WakeDeviceDialog(m_service, std::move(device)));
    co_await runDialog(dialog);
}

QCoro::Task<void> WakeOnLanScreen::wake(WakeDevice device) {
    const auto t = AppLocalizations::of();
    QPointer<WakeOnLanScreen> self(this);
    m_sending.insert(device.id);
    rebuild();
    try {
        auto sending = WakeOnLan::send(device.broadcast, device.mac, device.port);
        co_await std::move(sending);
        if (m_journal && self) {
            const JournalPayload payload = wolJournalPayload(device.broadcast, device.mac);
            auto recording = m_journal->record(JournalKind::wolSent, payload.text, std::nullopt, payload.meta);
            co_await std::move(recording);
        }
        if (!self) co_return;
        kit::Toast::show(this, t->wolSent(device.name), {}, std::chrono::seconds(2));
    } catch (const std::exception &) {
        if (!self) co_return;
        kit::Toast::show(this, t->wolError(netToolFailureText(std::current_exception())));
    }
    if (!self) co_return;
    m_sending.remove(device.id);
    rebuild();
}

QCoro::Task<void> WakeOnLanScreen::remove(WakeDevice device) {
    const auto t = AppLocalizations::of();
    QPointer<WakeOnLanScreen> self(this);
    const kit::ConfirmOptions ask{.title = t->wolDeleteTitle(),
                                  .text = t->wolDeleteConfirm(device.name),
                                  .primary = t->actionDelete(),
                                  .destructive = true};
    const bool confirmed = co_await kit::confirmAction(this, ask);
    if (!confirmed || !self) co_return;
    auto removing = m_service.remove(device.id);
    co_await std::move(removing);
}

}  // namespace qo
