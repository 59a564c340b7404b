#include "screens/tunnels/wireguard_profiles_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/storage/storage_service.h"
#include "utils/wireguard/wireguard_conf_parser.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("wireguard_manager");

WireGuardManagerScreen::FilePicker defaultPicker() {
    return [](QWidget *context) { return QFileDialog::getOpenFileName(context); };
}

WireGuardManagerScreen::FilePicker &filePicker() {
    static WireGuardManagerScreen::FilePicker picker = defaultPicker();
    return picker;
}

void toast(const QPointer<QWidget> &window, const QString &text) {
    if (window) kit::Toast::show(window, text);
}

}  // namespace

void WireGuardManagerScreen::setFilePicker(FilePicker picker) {
    filePicker() = picker ? std::move(picker) : defaultPicker();
}

WireGuardManagerScreen::WireGuardManagerScreen(AppState &app, bool embedded, QWidget *parent)
    : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("wireguard-manager"));
    const auto t = AppLocalizations::of();
    QScrollArea *scroll = scrollingColumn(&m_list, {12, 12, 12, 12}, 8);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(scroll);
    } else {
        auto *add = new QPushButton(kit::icon(u"add"), QString());
        add->setObjectName(QStringLiteral("wg-add"));
        add->setAccessibleName(t->vpnAddTooltip());
        add->setToolTip(t->vpnAddTooltip());
        connect(add, &QPushButton::clicked, this, [this] { showAddProfileDialog(this, m_app); });
        outer->addWidget(pageFrame(t->editorWireguardTitle(), scroll, {add}));
    }
    connect(&m_app, &AppState::changed, this, &WireGuardManagerScreen::rebuild);
    rebuild();
}

void WireGuardManagerScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    clearLayout(m_list);

    auto *header = new QWidget;
    auto *headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(4, 4, 4, 4);
    auto *icon = kit::plainLabel();
    icon->setPixmap(kit::icon(u"vpn_lock", kit::withAlpha(c.onSurface, 0.6)).pixmap(18, 18));
    headRow->addWidget(icon);
    headRow->addSpacing(8);
    headRow->addWidget(sectionLabel(t->editorWireguardTitle()), 1);
    m_list->addWidget(header);

    const QList<WireGuardProfileEntity> &profiles = m_app.wireguardProfiles();
    if (profiles.isEmpty()) {
        auto *hint = kit::plainLabel(t->vpnManagerEmptyHint());
        hint->setObjectName(QStringLiteral("wg-empty"));
        hint->setWordWrap(true);
        hint->setContentsMargins(16, 16, 16, 16);
        QFont f = hint->font();
        f.setPixelSize(12);
        hint->setFont(f);
        QPalette p = hint->palette();
        p.setColor(QPalette::WindowText, kit::withAlpha(c.onSurface, 0.4));
        hint->setPalette(p);
        m_list->addWidget(hint);
    }
    for (const WireGuardProfileEntity &profile : profiles) m_list->addWidget(profileCard(profile));
    m_list->addStretch(1);
}

QWidget *WireGuardManagerScreen::profileCard(const WireGuardProfileEntity &profile) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    const int usedBy = int(m_app.connectionsUsingWgProfile(profile.id).size());

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("wg-card"));
    card->setAccessibleName(profile.name);
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 8, 10);

    // The avatar: the VPN-lock glyph on a round tinted disc.
    auto *avatar = kit::plainLabel();
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setPixmap(kit::icon(u"vpn_lock", c.primary).pixmap(20, 20));
    const QColor disc = kit::withAlpha(c.primary, 0.18);
    avatar->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: 18px;")
                              .arg(disc.red())
                              .arg(disc.green())
                              .arg(disc.blue())
                              .arg(disc.alpha()));
    row->addWidget(avatar, 0, Qt::AlignTop);
    row->addSpacing(4);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = kit::plainLabel(profile.name);
    title->setObjectName(QStringLiteral("wg-name"));
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    texts->addWidget(title);
    auto *endpoint = kit::plainLabel(profile.profile.endpoint);
    endpoint->setObjectName(QStringLiteral("wg-endpoint"));
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    endpoint->setFont(mono);
    dimLabel(endpoint);
    texts->addWidget(endpoint);
    if (usedBy >= 1) {
        auto *used = kit::plainLabel(t->vpnUsedBy(usedBy));
        used->setObjectName(QStringLiteral("wg-used-by"));
        dimLabel(used);
        texts->addWidget(used);
    }
    row->addLayout(texts, 1);

    const QList<std::pair<QString, QString>> entries = {{QStringLiteral("rename"), t->vpnRename()},
                                                        {QStringLiteral("delete"), t->actionDelete()}};
    auto *more = cardMenuButton(profile.name, entries, this,
                                [this, profile, usedBy](const QString &entry) { runMenuEntry(entry, profile, usedBy); });
    more->setObjectName(QStringLiteral("wg-menu"));
    row->addWidget(more, 0, Qt::AlignTop);

    return cardRowWithMenu(card, this, entries,
                           [this, profile, usedBy](const QString &entry) { runMenuEntry(entry, profile, usedBy); });
}

void WireGuardManagerScreen::runMenuEntry(const QString &entry, const WireGuardProfileEntity &profile, int usedBy) {
    if (entry == QStringLiteral("rename")) launchGuarded(rename(profile), kComponent);
    else if (entry == QStringLiteral("delete")) launchGuarded(confirmDelete(profile, usedBy), kComponent);
}

QCoro::Task<void> WireGuardManagerScreen::rename(WireGuardProfileEntity profile) {
    const auto t = AppLocalizations::of();
    QPointer<WireGuardManagerScreen> self(this);
    QPointer<QWidget> window(this->window());
    // The app state outlives the screen: once the user saved the new name, the rename completes
    // even when the screen goes while the keyring read waits (on an unlock prompt, say).
    AppState &app = m_app;
    const std::optional<QString> answer = co_await promptName(this, profile.name, t->vpnRenameTitle());
    if (!answer || !self) co_return;
    const QString name = answer->trimmed();
    if (name.isEmpty() || name == profile.name) co_return;
    const std::optional<WireguardProfileWithPrivate> stored =
        co_await app.storage().getWireguardProfileWithPrivate(profile.id);
    // Saving a profile that was deleted meanwhile would bring it back without its private key, a
    // profile that can never connect: tell the user instead.
    if (!stored) {
        toast(window, t->vpnRenameGone());
        co_return;
    }
    co_await app.saveWireguardProfile(profile.copyWith(name), stored->privateKey);
}

QCoro::Task<void> WireGuardManagerScreen::confirmDelete(WireGuardProfileEntity profile, int usedBy) {
    const auto t = AppLocalizations::of();
    QPointer<WireGuardManagerScreen> self(this);
    QString text = t->deleteConfirm(profile.name);
    if (usedBy >= 1) text += QStringLiteral("\n\n") + t->vpnUsedBy(usedBy);
    kit::ConfirmOptions question{
        .title = t->actionDelete(), .text = text, .primary = t->actionDelete(), .destructive = true};
    auto asking = kit::confirmAction(this, std::move(question));
    const bool yes = co_await std::move(asking);
    if (!yes || !self) co_return;
    co_await m_app.deleteWireguardProfile(profile.id);
}

void WireGuardManagerScreen::showAddProfileDialog(QWidget *context, AppState &app) {
    launchGuarded(showAddSheet(context, app), kComponent);
}

QCoro::Task<void> WireGuardManagerScreen::showAddSheet(QWidget *context, AppState &app) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    const std::optional<int> chosen = co_await kit::showAdaptiveSheetOrDialog(
        context,
        [&](kit::ModalDialog *dialog) -> QWidget * {
            dialog->setObjectName(QStringLiteral("wg-add-sheet"));
            auto *content = new QWidget;
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(20, 16, 20, 16);
            auto *button = new QPushButton(kit::icon(u"upload_file"),
                                           t->editorWireguardImport() + QLatin1Char('\n') + t->vpnImportConfHint());
            button->setObjectName(QStringLiteral("wg-import-conf"));
            button->setAccessibleName(t->editorWireguardImport());
            button->setAccessibleDescription(t->vpnImportConfHint());
            button->setStyleSheet(QStringLiteral("text-align: left; padding: 10px;"));
            QObject::connect(button, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
            layout->addWidget(button);
            return content;
        },
        {.isDesktop = false});
    if (chosen != 1 || !guard) co_return;
    co_await importFromConf(guard, app);
}

QCoro::Task<void> WireGuardManagerScreen::importFromConf(QWidget *context, AppState &app) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    QPointer<QWidget> window(context->window());
    QString text;
    try {
        const QString path = filePicker()(context);
        if (path.isEmpty()) co_return;
        text = readUtf8File(path);
    } catch (const std::exception &) {
        toast(window, t->editorWireguardImportError());
        co_return;
    }
    if (!guard) co_return;
    co_await parseNameAndSave(guard, app, text);
}

QCoro::Task<void> WireGuardManagerScreen::parseNameAndSave(QWidget *context, AppState &app, QString text) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    QPointer<QWidget> window(context->window());
    std::optional<WireGuardConfImport> parsed;
    try {
        parsed = WireGuardConfParser::parse(text);
    } catch (const WireGuardConfException &) {
        // The parser's own message names the fault in developer words; the user gets one text.
        toast(window, t->editorWireguardImportError());
        co_return;
    }
    if (!guard) co_return;
    const std::optional<QString> answer =
        co_await promptName(guard, defaultName(parsed->profile.endpoint), t->vpnNameProfileTitle());
    if (!answer) co_return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) co_return;
    WireGuardProfileEntity entity{QUuid::createUuid().toString(QUuid::WithoutBraces), name, parsed->profile};
    co_await app.saveWireguardProfile(entity, parsed->privateKey);
    toast(window, t->vpnProfileSaved(name));
}

QString WireGuardManagerScreen::defaultName(const QString &endpoint) {
    const qsizetype colon = endpoint.lastIndexOf(QLatin1Char(':'));
    return colon > 0 ? endpoint.left(colon) : endpoint;
}

QCoro::Task<std::optional<QString>> WireGuardManagerScreen::promptName(QWidget *context, QString initial,
                                                                       QString title) {
    const auto t = AppLocalizations::of();
    DialogFrame frame = newDialog(context, "wg-name-dialog", title);
    auto *field = new QLineEdit(initial);
    field->setObjectName(QStringLiteral("wg-name-field"));
    field->setAccessibleName(t->fieldName());
    field->setPlaceholderText(t->fieldName());
    frame.layout->addWidget(kit::plainLabel(t->fieldName()));
    frame.layout->addWidget(field);
    QPushButton *save =
        addAnswerButtons(frame.dialog, frame.layout, t->actionCancel(), "wg-name-cancel", t->actionSave(), QIcon(),
                         "wg-name-save", false);
    // The dialog answers the text exactly as typed; the callers trim.
    auto answer = std::make_shared<std::optional<QString>>();
    QDialog *dialog = frame.dialog;
    const auto submit = [dialog, field, answer] {
        *answer = field->text();
        dialog->accept();
    };
    QObject::connect(save, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    field->setFocus();
    field->selectAll();
    const std::optional<int> result = co_await runDialog(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *answer;
}

}  // namespace qo
