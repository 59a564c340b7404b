#include "screens/terminal/terminal_actions.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "models/records/shell_theme.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/files/recent_dirs_store.h"
#include "services/session/ssh_service.h"
#include "services/session/ssh_session.h"
#include "services/sftp/image_upload_service.h"
#include "services/tunnels/browser_preview.h"
#include "utils/files/remote_path.h"
#include "utils/shell/shell_quote.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("terminal_actions");
constexpr int kDefaultPreviewPort = 3000;

// The cyan of the terminal theme in use, for folder paths.
QColor themeCyan(const AppState &app) {
    if (const std::optional<ShellTheme> theme = app.themeById(app.settings().themeId)) return QColor::fromRgba(theme->cyan);
    return kit::uiColors().primary;
}

}  // namespace

std::optional<int> parsePreviewPort(const QString &text) {
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong value = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toLongLong(&ok, 16);
    else
        value = t.toLongLong(&ok, 10);
    if (!ok || value < 1 || value > 65535) return std::nullopt;
    return int(value);
}

RemoteOsCache::RemoteOsCache(Resolver resolve, QObject *parent) : QObject(parent), m_resolve(std::move(resolve)) {}

std::optional<RemoteOs> RemoteOsCache::known(const QString &sessionId) const {
    const auto it = m_known.constFind(sessionId);
    if (it == m_known.constEnd()) return std::nullopt;
    return *it;
}

void RemoteOsCache::ensure(const std::shared_ptr<SSHSession> &session) {
    if (!session || m_known.contains(session->id) || m_pending.contains(session->id)) return;
    // Without a connected SSH client the answer is unknown, which is never kept: ask once there is one.
    if (!session->client || session->state != SessionState::connected) return;
    m_pending.insert(session->id, true);
    launchGuarded(lookUp(session), kComponent);
}

QCoro::Task<void> RemoteOsCache::lookUp(std::shared_ptr<SSHSession> session) {
    QPointer<RemoteOsCache> self(this);
    const QString id = session->id;
    RemoteOs os = RemoteOs::unknown;
    try {
        os = co_await m_resolve(session);
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("OS lookup failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    m_pending.remove(id);
    if (os == RemoteOs::unknown) co_return;
    m_known.insert(id, os);
    Q_EMIT resolved(id);
}

TerminalActions::TerminalActions(AppState &app, TunnelService *tunnels, RemoteOsCache &remoteOs,
                                 TerminalActionHooks hooks, QWidget *host)
    : QObject(host), m_app(app), m_tunnels(tunnels), m_remoteOs(remoteOs), m_hooks(std::move(hooks)), m_host(host) {
    if (!m_hooks.pickImage)
        m_hooks.pickImage = [](QWidget *parent) {
            return QFileDialog::getOpenFileName(parent, {}, {},
                                                QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)"));
        };
    if (!m_hooks.openUrl) m_hooks.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_hooks.clock) m_hooks.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (m_tunnels) m_preview = std::make_unique<BrowserPreview>(*m_tunnels, m_hooks.openUrl);
}

TerminalActions::~TerminalActions() = default;

void TerminalActions::notify(const QString &text) const {
    if (m_host) kit::Toast::show(m_host, text);
}

void TerminalActions::appendTo(QMenu *menu, const std::shared_ptr<SSHSession> &session) {
    if (!menu || !session) return;
    const auto t = AppLocalizations::of();
    menu->addSeparator();
    QPointer<TerminalActions> self(this);
    std::weak_ptr<SSHSession> weak = session;
    QAction *jump = menu->addAction(kit::icon(u"history"), t->terminalJumpDirAction());
    jump->setData(QStringLiteral("jumpDir"));
    jump->setEnabled(!recentDirs(session).isEmpty());
    connect(jump, &QAction::triggered, this, [this, weak] {
        if (auto s = weak.lock()) launchGuarded(jumpToRecentDir(s), kComponent);
    });
    if (m_remoteOs.known(session->id) == RemoteOs::posix) {
        QAction *image = menu->addAction(kit::icon(u"image"), t->terminalInsertImageAction());
        image->setData(QStringLiteral("insertImage"));
        connect(image, &QAction::triggered, this, [this, weak] {
            if (auto s = weak.lock()) launchGuarded(insertRemoteImage(s), kComponent);
        });
    }
    QAction *preview = menu->addAction(kit::icon(u"open_in_browser"), t->terminalBrowserPreviewAction());
    preview->setData(QStringLiteral("browserPreview"));
    connect(preview, &QAction::triggered, this, [this, weak] {
        if (auto s = weak.lock()) launchGuarded(openBrowserPreview(s), kComponent);
    });
}

QStringList TerminalActions::recentDirs(const std::shared_ptr<SSHSession> &session) const {
    if (!session) return {};
    return m_app.recentDirs().dirsFor(m_app.recentDirsKey(session->connection));
}

QCoro::Task<std::optional<QString>> TerminalActions::askRecentDir(QStringList dirs) {
    const auto t = AppLocalizations::of();
    DialogFrame frame = newDialog(m_host, "terminal-jump-dir", t->terminalJumpDirTitle(), kit::icon(u"history"));
    QPointer<QDialog> dialog = frame.dialog;
    std::optional<QString> chosen;
    QFont mono = monospaceFont();
    const QColor cyan = themeCyan(m_app);
    for (const QString &dir : dirs) {
        auto *row = new QPushButton(frame.dialog);
        row->setObjectName(QStringLiteral("jump-dir-row"));
        row->setAccessibleName(dir);
        row->setFlat(true);
        row->setFont(mono);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 8px; color: %1; }")
                               .arg(cyan.name()));
        row->setText(QFontMetrics(mono).elidedText(dir, Qt::ElideMiddle, 460));
        row->setToolTip(kit::plainToolTip(dir));
        connect(row, &QPushButton::clicked, frame.dialog, [dialog, dir, &chosen] {
            chosen = dir;
            if (dialog) dialog->accept();
        });
        frame.layout->addWidget(row);
    }
    const std::optional<int> code = co_await runDialog(frame.dialog);
    if (!code || *code != QDialog::Accepted) co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<void> TerminalActions::jumpToRecentDir(std::shared_ptr<SSHSession> session) {
    if (!session) co_return;
    const QStringList dirs = recentDirs(session);
    if (dirs.isEmpty()) co_return;
    QPointer<TerminalActions> self(this);
    const std::optional<QString> dir = co_await askRecentDir(dirs);
    if (!self || !m_host || !dir) co_return;
    // Typed for the user only where a line can go: not into a full-screen program or a half-typed line.
    if (!m_app.sshService().canTypeInto(*session)) {
        notify(AppLocalizations::of()->terminalJumpDirBusy());
        co_return;
    }
    session->writeStdin(QStringLiteral(" cd ") + singleQuote(*dir) + QLatin1Char('\r'));
}

QCoro::Task<void> TerminalActions::insertRemoteImage(std::shared_ptr<SSHSession> session) {
    if (!session) co_return;
    const auto t = AppLocalizations::of();
    QPointer<TerminalActions> self(this);
    if (!session->client) {
        notify(t->terminalInsertImageFailed());
        co_return;
    }
    const QString path = m_hooks.pickImage(m_host);
    if (!self || !m_host || path.isEmpty()) co_return;
    QByteArray bytes;
    {
        QFile file(path);
        // Read at most one byte past the limit: the service refuses what is larger.
        if (file.open(QIODevice::ReadOnly)) bytes = file.read(ImageUploadService::kMaxBytes + 1);
    }
    if (bytes.isEmpty()) co_return;
    notify(t->terminalInsertImageUploading());
    std::shared_ptr<SshClient> client = session->client;
    ImageUploadService service(m_hooks.clock);
    QString quoted;
    QString failure;
    try {
        const ImageUploadResult result =
            co_await service.upload(bytes, QFileInfo(path).fileName(), sftpImageWriter(*client));
        quoted = result.quotedPath;
    } catch (const ImageTooLargeException &e) {
        failure = t->terminalInsertImageTooLarge(formatBytes(e.limit()));
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("image upload failed: %1").arg(QString::fromUtf8(e.what())));
        failure = t->terminalInsertImageFailed();
    }
    if (!self || !m_host) co_return;
    if (!failure.isEmpty()) {
        notify(failure);
        co_return;
    }
    if (m_hooks.insertIntoCommandBar) m_hooks.insertIntoCommandBar(quoted);
}

QCoro::Task<std::optional<int>> TerminalActions::askPreviewPort(int initial) {
    const auto t = AppLocalizations::of();
    DialogFrame frame = newDialog(m_host, "terminal-preview-dialog", t->terminalBrowserPreviewTitle());
    auto *label = kit::plainLabel(t->terminalBrowserPreviewPortLabel(), frame.dialog);
    auto *field = new QLineEdit(QString::number(initial), frame.dialog);
    field->setObjectName(QStringLiteral("terminal-preview-port"));
    field->setAccessibleName(t->terminalBrowserPreviewPortLabel());
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    label->setBuddy(field);
    auto *hint = wrappedLabel(t->terminalBrowserPreviewPortHint(), frame.dialog, "terminal-preview-hint");
    dimLabel(hint);
    frame.layout->addWidget(label);
    frame.layout->addWidget(field);
    frame.layout->addWidget(hint);
    addAnswerButtons(frame.dialog, frame.layout, t->actionCancel(), "terminal-preview-cancel",
                     t->terminalBrowserPreviewOpen(), {}, "terminal-preview-open");
    connect(field, &QLineEdit::returnPressed, frame.dialog, &QDialog::accept);
    QTimer::singleShot(0, field, [field] {
        field->setFocus();
        field->selectAll();
    });
    std::optional<int> port;
    connect(frame.dialog, &QDialog::accepted, field, [field, &port] { port = parsePreviewPort(field->text()); });
    const std::optional<int> code = co_await runDialog(frame.dialog);
    if (!code || *code != QDialog::Accepted) co_return std::nullopt;
    co_return port;
}

QCoro::Task<void> TerminalActions::openBrowserPreview(std::shared_ptr<SSHSession> session) {
    if (!session) co_return;
    const auto t = AppLocalizations::of();
    QPointer<TerminalActions> self(this);
    const QString key = m_app.recentDirsKey(session->connection);
    const int initial = m_previewPorts.value(key, kDefaultPreviewPort);
    const std::optional<int> port = co_await askPreviewPort(initial);
    if (!self || !m_host || !port) co_return;
    m_previewPorts.insert(key, *port);
    if (!m_preview) {
        notify(t->terminalBrowserPreviewFailed());
        co_return;
    }
    QPointer<QWidget> host = m_host;
    co_await m_preview->open(session, key, quint16(*port),
                             [host](const QString &text) {
                                 if (host) kit::Toast::show(host, text);
                             },
                             t->terminalBrowserPreviewFailed());
}

}  // namespace qo
