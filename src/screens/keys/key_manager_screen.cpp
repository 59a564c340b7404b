#include "screens/keys/key_manager_screen.h"

#include "l10n/app_localizations.h"
#include "screens/keys/install_key_flow.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/keys/ssh_key_utils.h"
#include "widgets/dialog_kit.h"
#include "widgets/hoverable_row.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <chrono>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("key_manager");
constexpr std::chrono::seconds kLongToast{6};

KeyManagerScreen::FilePicker &filePicker() {
    static KeyManagerScreen::FilePicker picker = [](QWidget *context) {
        return QFileDialog::getOpenFileName(context);
    };
    return picker;
}

void toast(const QPointer<QWidget> &window, const QString &text,
           std::chrono::milliseconds duration = kit::kToastDefaultDuration) {
    if (window) kit::Toast::show(window, text, {}, duration);
}

}  // namespace

void KeyManagerScreen::setFilePicker(FilePicker picker) {
    filePicker() = picker ? std::move(picker) : [](QWidget *context) { return QFileDialog::getOpenFileName(context); };
}

KeyManagerScreen::KeyManagerScreen(AppState &app, bool embedded, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("key-manager"));
    const auto t = AppLocalizations::of();
    QScrollArea *scroll = scrollingColumn(&m_list);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(scroll);
    } else {
        auto *add = new QPushButton(kit::icon(u"add"), QString());
        add->setObjectName(QStringLiteral("keys-add"));
        add->setAccessibleName(t->keysImportFile() + QStringLiteral(" / ") + t->keysPasteTitle());
        add->setToolTip(add->accessibleName());
        connect(add, &QPushButton::clicked, this,
                [this] { launchGuarded(showAddKeyDialog(this, m_app), kComponent); });
        outer->addWidget(pageFrame(t->keysTitle(), scroll, {add}));
    }
    connect(&m_app, &AppState::changed, this, &KeyManagerScreen::rebuild);
    rebuild();
}

void KeyManagerScreen::rebuild() {
    const auto t = AppLocalizations::of();
    clearLayout(m_list);
    m_list->addWidget(sectionLabel(t->keysTitle()));
    const QList<SSHKeyPair> &keys = m_app.keys();
    if (keys.isEmpty()) {
        auto *hint = kit::plainLabel(t->keysEmptyHint());
        hint->setObjectName(QStringLiteral("keys-empty"));
        dimLabel(hint);
        m_list->addWidget(hint);
    }
    for (const SSHKeyPair &key : keys) m_list->addWidget(keyCard(key));
    m_list->addStretch(1);
}

QWidget *KeyManagerScreen::keyCard(const SSHKeyPair &key) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("key-card"));
    card->setAccessibleName(key.name);
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 8, 10);
    auto *icon = kit::plainLabel();
    icon->setPixmap(kit::icon(u"vpn_key", c.primary).pixmap(22, 22));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    auto *title = kit::plainLabel(key.name);
    title->setObjectName(QStringLiteral("key-name"));
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    texts->addWidget(title);
    auto *meta = kit::plainLabel(key.type.toUpper() + QStringLiteral(" · ") + key.createdAt.toIsoString().left(10));
    meta->setObjectName(QStringLiteral("key-meta"));
    dimLabel(meta);
    texts->addWidget(meta);
    if (key.fingerprint) {
        auto *fp = kit::plainLabel(*key.fingerprint);
        fp->setObjectName(QStringLiteral("key-fingerprint"));
        fp->setFont(monospaceFont());
        fp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        dimLabel(fp);
        texts->addWidget(fp);
    }
    row->addLayout(texts, 1);

    const QList<std::pair<QString, QString>> entries = {{QStringLiteral("copy_pub"), t->keysCopyPublic()},
                                                        {QStringLiteral("install_server"), t->keysInstallOnServer()},
                                                        {QStringLiteral("delete"), t->actionDelete()}};
    auto *more = cardMenuButton(key.name, entries, this, [this, key](const QString &entry) { runMenuEntry(entry, key); });
    more->setObjectName(QStringLiteral("key-menu"));
    row->addWidget(more, 0, Qt::AlignTop);

    return cardRowWithMenu(card, this, entries, [this, key](const QString &entry) { runMenuEntry(entry, key); });
}

void KeyManagerScreen::runMenuEntry(const QString &entry, const SSHKeyPair &key) {
    if (entry == QStringLiteral("copy_pub")) launchGuarded(copyPublic(key), kComponent);
    else if (entry == QStringLiteral("install_server")) launchGuarded(installOnServer(key), kComponent);
    else if (entry == QStringLiteral("delete")) launchGuarded(confirmDelete(key), kComponent);
}

QCoro::Task<void> KeyManagerScreen::copyPublic(SSHKeyPair key) {
    QGuiApplication::clipboard()->setText(key.publicKey);
    kit::Toast::show(this, AppLocalizations::of()->keysCopiedToClipboard());
    co_return;
}

QCoro::Task<void> KeyManagerScreen::installOnServer(SSHKeyPair key) {
    co_await runInstallKeyFlow(this, m_app, key.publicKey);
}

QCoro::Task<void> KeyManagerScreen::confirmDelete(SSHKeyPair key) {
    const auto t = AppLocalizations::of();
    QPointer<KeyManagerScreen> self(this);
    const bool yes = co_await kit::confirmAction(
        this, {.title = t->keysDeleteTitle(), .text = t->deleteConfirm(key.name), .primary = t->actionDelete(),
               .destructive = true});
    if (!yes || !self) co_return;
    QPointer<QWidget> window(this->window());
    try {
        co_await m_app.deleteKey(key.id);
    } catch (const std::exception &error) {
        toast(window, t->keysImportError(error), kLongToast);
    }
}

QCoro::Task<void> KeyManagerScreen::showAddKeyDialog(QWidget *context, AppState &app) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    const std::optional<int> chosen = co_await kit::showAdaptiveSheetOrDialog(
        context,
        [&](kit::ModalDialog *dialog) -> QWidget * {
            dialog->setObjectName(QStringLiteral("add-key-sheet"));
            auto *content = new QWidget;
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(20, 16, 20, 16);
            const struct {
                const char16_t *icon;
                QString title, subtitle;
                int code;
            } entries[] = {{u"upload_file", t->keysImportFile(), t->keysImportFileHint(), 1},
                           {u"content_paste", t->keysPasteTitle(), t->keysPasteHint(), 2}};
            for (const auto &e : entries) {
                auto *button = new QPushButton(kit::icon(e.icon), e.title + QLatin1Char('\n') + e.subtitle);
                button->setAccessibleName(e.title);
                button->setAccessibleDescription(e.subtitle);
                button->setStyleSheet(QStringLiteral("text-align: left; padding: 10px;"));
                QObject::connect(button, &QPushButton::clicked, dialog, [dialog, code = e.code] { dialog->done(code); });
                layout->addWidget(button);
            }
            return content;
        },
        {.isDesktop = false});
    if (!chosen || !guard) co_return;
    if (*chosen == 1) co_await importFromFile(guard, app);
    else if (*chosen == 2) co_await pasteKey(guard, app);
}

QCoro::Task<void> KeyManagerScreen::importFromFile(QWidget *context, AppState &app) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    QPointer<QWidget> window(context->window());
    try {
        const QString path = filePicker()(context);
        if (path.isEmpty()) co_return;
        const QString text = readUtf8File(path);
        if (!guard) co_return;
        launchGuarded(saveKeyFromContent(guard, app, text, QFileInfo(path).fileName()), kComponent);
    } catch (const std::exception &error) {
        if (guard) toast(window, t->keysImportError(error));
    }
}

QCoro::Task<void> KeyManagerScreen::pasteKey(QWidget *context, AppState &app) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    DialogFrame frame = newDialog(context, "paste-key-dialog", t->keysPasteDialogTitle());
    auto *nameTitle = kit::plainLabel(t->fieldName());
    auto *name = new QLineEdit;
    name->setPlaceholderText(t->keyNameHint());
    name->setAccessibleName(t->fieldName());
    auto *keyTitle = kit::plainLabel(t->keysPasteTitle());
    auto *key = new QPlainTextEdit;
    key->setPlaceholderText(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"));
    key->setAccessibleName(t->keysPasteTitle());
    key->setFont(monospaceFont());
    key->setTabChangesFocus(true);
    key->setMinimumHeight(QFontMetrics(monospaceFont()).lineSpacing() * 8 + 12);
    key->setMinimumWidth(460);
    frame.layout->addWidget(nameTitle);
    frame.layout->addWidget(name);
    frame.layout->addWidget(keyTitle);
    frame.layout->addWidget(key);
    addAnswerButtons(frame.dialog, frame.layout, t->actionCancel(), "paste-key-cancel", t->actionSave(), QIcon(),
                     "paste-key-save");
    QString nameText, keyText;
    QObject::connect(frame.dialog, &QDialog::accepted, frame.dialog, [&, name, key] {
        nameText = name->text();
        keyText = key->toPlainText();
    });
    const std::optional<int> result = co_await runDialog(frame.dialog);
    if (!result || *result != QDialog::Accepted || !guard) co_return;
    // Blanks count as text here: they are refused by the check, with its message.
    if (keyText.isEmpty()) co_return;
    co_await saveKeyFromContent(guard, app, keyText, nameText.isEmpty() ? QStringLiteral("imported_key") : nameText);
}

QCoro::Task<void> KeyManagerScreen::saveKeyFromContent(QWidget *context, AppState &app, QString content, QString name) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> window(context ? context->window() : nullptr);
    const QString text = SshKeyUtils::normalizePem(content);
    if (!SshKeyUtils::isValidPem(text)) {
        toast(window, t->keysImportInvalidPem(), kLongToast);
        co_return;
    }
    const ParsedSshKey parsed = SshKeyUtils::parsePem(text);
    SSHKeyPair key;
    key.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    key.name = name;
    key.publicKey = parsed.publicKeyLine.value_or(QString());
    key.privateKey = text;
    key.type = parsed.typeLabel;
    key.fingerprint = parsed.fingerprint;
    key.createdAt = DateTime::nowLocal();
    key.source = SshKeySource::imported;
    try {
        co_await app.saveKey(key);
    } catch (const std::exception &error) {
        toast(window, t->keysImportError(error), kLongToast);
        co_return;
    }
    if (!parsed.publicKeyLine) toast(window, t->keysImportedNoPub(name));
    else toast(window, t->keysImported(name) + QStringLiteral(" · ") + parsed.fingerprint.value_or(QString()));
}

}  // namespace qo
