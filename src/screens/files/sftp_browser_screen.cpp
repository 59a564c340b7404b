#include "screens/files/sftp_browser_screen.h"

#include "screens/files/sftp_editor_screen.h"

#include "core/log.h"
#include "core/observable.h"
#include "l10n/app_localizations.h"
#include "platform/ssh/ssh_client.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/files/sftp_browser_dialogs.h"
#include "screens/files/tracked_uploads_screen.h"
#include "services/app/app_state.h"
#include "services/sftp/archive_destination.h"
#include "services/sftp/archive_service.h"
#include "services/sftp/remote_folder_archive.h"
#include "services/sftp/sftp_transfer.h"
#include "utils/files/remote_path.h"
#include "utils/files/sftp_follow.h"
#include "utils/journal/journal_texts.h"
#include "utils/shell/shell_quote.h"
#include "widgets/dialog_kit.h"
#include "widgets/focus_list_tile.h"
#include "widgets/hoverable_row.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("sftp_browser");

QString whatOf(const std::exception &error) { return QString::fromUtf8(error.what()); }

// A one-line label that cuts its text with an ellipsis at the width it gets.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QString text, Qt::TextElideMode mode = Qt::ElideRight)
        : m_full(std::move(text)), m_mode(mode) {
        kit::showPlain(this);
        setToolTip(kit::plainToolTip(m_full));
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAccessibleName(m_full);
    }
    QString fullText() const { return m_full; }
    void setFullText(const QString &text) {
        m_full = text;
        setToolTip(kit::plainToolTip(text));
        setAccessibleName(text);
        update();
    }
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        return {fontMetrics().horizontalAdvance(m_full) + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        const QRect r = contentsRect();
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_full, m_mode, r.width()));
    }

private:
    QString m_full;
    Qt::TextElideMode m_mode;
};

// The content of one row: a click runs the tap, a right-click opens the row's menu at the pointer
// (the secondary action when the request comes from the keyboard's menu key).
class EntryRow : public QWidget {
public:
    EntryRow(std::function<void()> tap, std::function<void()> secondary, std::function<void(QPoint)> menuAt)
        : m_tap(std::move(tap)), m_secondary(std::move(secondary)), m_menuAt(std::move(menuAt)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_tap) m_tap();
    }
    void contextMenuEvent(QContextMenuEvent *event) override {
        if (event->reason() == QContextMenuEvent::Mouse && m_menuAt) m_menuAt(event->globalPos());
        else if (m_secondary) m_secondary();
    }
    void paintEvent(QPaintEvent *) override {
        if (!underMouse()) return;
        QPainter p(this);
        p.fillRect(rect(), kit::withAlpha(kit::uiColors().onSurface, 0.05));
    }
    bool event(QEvent *e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QWidget::event(e);
    }

private:
    std::function<void()> m_tap;
    std::function<void()> m_secondary;
    std::function<void(QPoint)> m_menuAt;
};

struct SheetRow {
    QString icon;
    QString text;
    QString value;
    bool enabled = true;
    bool danger = false;
};

// A sheet along the bottom of the browser with one button per row, or, given a pointer position, the
// same rows as a context menu there; the chosen row's value, or none when dismissed.
QCoro::Task<std::optional<QString>> actionSheet(QWidget *context, QList<SheetRow> rows,
                                                std::optional<QPoint> menuAt = std::nullopt) {
    if (menuAt) {
        QList<RowMenuItem<QString>> items;
        for (const SheetRow &row : rows) items.append({row.text, row.value, row.icon, row.enabled});
        co_return showRowContextMenu(context, *menuAt, items);
    }
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    const std::function<QWidget *(kit::ModalDialog *)> build = [rows](kit::ModalDialog *dialog) {
            dialog->setObjectName(QStringLiteral("sftp-action-sheet"));
            auto *content = new QWidget;
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(8, 8, 8, 8);
            layout->setSpacing(0);
            const kit::UiColors &c = kit::uiColors();
            for (int i = 0; i < rows.size(); ++i) {
                const SheetRow &row = rows.at(i);
                auto *button = new QPushButton(row.danger ? kit::icon(row.icon, c.error) : kit::icon(row.icon), row.text);
                button->setObjectName(QStringLiteral("sftp-sheet-") + row.value);
                button->setAccessibleName(row.text);
                button->setFlat(true);
                button->setEnabled(row.enabled);
                button->setAutoDefault(false);
                button->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 12px;"));
                button->setIconSize(QSize(20, 20));
                if (row.danger) {
                    QPalette p = button->palette();
                    p.setColor(QPalette::ButtonText, c.error);
                    button->setPalette(p);
                }
                QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(i + 1); });
                layout->addWidget(button);
            }
            return content;
    };
    kit::AdaptiveSheetOptions options;
    options.isDesktop = false;
    const auto code = co_await kit::showAdaptiveSheetOrDialog(context, build, options);
    if (!code || *code < 1 || *code > rows.size()) co_return std::nullopt;
    co_return rows.at(*code - 1).value;
}

std::optional<QString> defaultPickFile(QWidget *parent) {
    const QString path = QFileDialog::getOpenFileName(parent);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QStringList defaultPickFiles(QWidget *parent) { return QFileDialog::getOpenFileNames(parent); }

std::optional<QString> defaultPickSavePath(QWidget *parent, const QString &title, const QString &proposed) {
    const QString path = QFileDialog::getSaveFileName(parent, title, proposed);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> defaultPickFolder(QWidget *parent, const QString &title) {
    const QString path = QFileDialog::getExistingDirectory(parent, title);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QToolButton *headerButton(const char *icon, const QString &tooltip, const char *name) {
    auto *b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(kit::icon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    return b;
}

QString infoTime(quint32 seconds) {
    return QDateTime::fromSecsSinceEpoch(qint64(seconds)).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

}  // namespace

QString buildCdCommand(const QString &dir) {
    return QStringLiteral(" cd ") + singleQuote(dir) + QLatin1Char('\n');
}

DroppedPartition partitionDroppedPaths(const QStringList &paths) {
    DroppedPartition out;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            ++out.skippedDirs;
        } else {
            out.files << path;
        }
    }
    return out;
}

QString remoteNameFor(const QString &localPath) {
    QString path = localPath;
    const auto isSeparator = [](QChar c) { return c == QLatin1Char('/') || c == QDir::separator(); };
    while (path.size() > 1 && isSeparator(path.back())) path.chop(1);
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path.at(i))) return path.mid(i + 1);
    }
    return path;
}

void sortListing(std::vector<SftpEntry> &entries) {
    std::erase_if(entries, [](const SftpEntry &e) {
        return e.name == QStringLiteral(".") || e.name == QStringLiteral("..");
    });
    std::stable_sort(entries.begin(), entries.end(), [](const SftpEntry &a, const SftpEntry &b) {
        const bool da = a.attributes.isDirectory();
        const bool db = b.attributes.isDirectory();
        if (da != db) return da;
        return a.name.toLower() < b.name.toLower();
    });
}

// The body's drop area: files dragged over it show the hint overlay, a drop uploads them.
class SftpBrowserScreen::DropArea : public QWidget {
public:
    DropArea(SftpBrowserScreen *screen, QWidget *body) : m_screen(screen) {
        setAcceptDrops(true);
        setObjectName(QStringLiteral("sftp-drop-area"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(body);
        m_overlay = new Overlay(this);
        m_overlay->hide();
    }
    void setDragging(bool on) {
        m_overlay->setGeometry(rect());
        m_overlay->setVisible(on);
        if (on) m_overlay->raise();
    }

protected:
    void resizeEvent(QResizeEvent *) override { m_overlay->setGeometry(rect()); }
    void dragEnterEvent(QDragEnterEvent *event) override {
        if (!event->mimeData()->hasUrls()) return;
        event->acceptProposedAction();
        if (!m_screen->m_options.onPick) m_screen->setDragging(true);
    }
    void dragMoveEvent(QDragMoveEvent *event) override {
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override {
        if (m_screen->m_dragging) m_screen->setDragging(false);
    }
    void dropEvent(QDropEvent *event) override {
        QStringList paths;
        for (const QUrl &url : event->mimeData()->urls()) {
            if (url.isLocalFile()) paths << url.toLocalFile();
        }
        event->acceptProposedAction();
        m_screen->setDragging(false);
        m_screen->runGuarded(m_screen->onFilesDropped(paths));
    }

private:
    class Overlay : public QWidget {
    public:
        explicit Overlay(QWidget *parent) : QWidget(parent) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setObjectName(QStringLiteral("sftp-drop-overlay"));
        }

    protected:
        void paintEvent(QPaintEvent *) override {
            const kit::UiColors &c = kit::uiColors();
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(rect(), kit::withAlpha(c.primary, 0.08));
            p.setPen(QPen(c.primary, 2));
            p.drawRect(rect().adjusted(1, 1, -1, -1));
            const QString text = AppLocalizations::of()->sftpDropHint();
            QFont f = font();
            f.setWeight(QFont::DemiBold);
            const QFontMetrics fm(f);
            const QSize box(std::max(fm.horizontalAdvance(text), 48) + 48, 48 + 16 + fm.height() + 24);
            QRect r(QPoint(0, 0), box);
            r.moveCenter(rect().center());
            QPainterPath path;
            path.addRoundedRect(r, 8, 8);
            p.fillPath(path, kit::withAlpha(c.surface, 0.9));
            kit::icon(u"upload", c.primary).paint(&p, QRect(r.center().x() - 20, r.top() + 12, 40, 40));
            p.setFont(f);
            p.setPen(c.primary);
            p.drawText(QRect(r.left(), r.top() + 60, r.width(), fm.height() + 8), Qt::AlignCenter, text);
        }
    };

    SftpBrowserScreen *m_screen;
    Overlay *m_overlay;
};

SftpBrowserScreen::SftpBrowserScreen(AppState &app, const QString &sessionId, SftpBrowserOptions options,
                                     QWidget *parent)
    : QWidget(parent), m_app(app), m_sessionId(sessionId), m_options(std::move(options)) {
    setObjectName(QStringLiteral("sftp-browser"));
    if (!m_options.pickFile) m_options.pickFile = defaultPickFile;
    if (!m_options.pickFiles) m_options.pickFiles = defaultPickFiles;
    if (!m_options.pickSavePath) m_options.pickSavePath = defaultPickSavePath;
    if (!m_options.pickFolder) m_options.pickFolder = defaultPickFolder;
    const auto t = AppLocalizations::of();

    m_cwdLabel = new ElidedLabel(m_cwd, Qt::ElideLeft);
    m_cwdLabel->setObjectName(QStringLiteral("sftp-cwd"));
    m_cwdLabel->setFont(monospaceFont());
    m_trackedButton = headerButton("sync", t->sftpTrackedUploadsTooltip(), "sftp-tracked-uploads");
    m_refreshButton = headerButton("refresh", t->sftpRefreshTooltip(), "sftp-refresh");
    m_newFolderButton = headerButton("create_new_folder", t->sftpNewFolderTooltip(), "sftp-new-folder");
    m_uploadButton = headerButton("upload", t->sftpUploadTooltip(), "sftp-upload");
    m_uploadArchiveButton = headerButton("archive", t->sftpUploadArchive(), "sftp-upload-archive");
    connect(m_trackedButton, &QToolButton::clicked, this,
            [this] { pushPage(this, new SftpTrackedUploadsScreen(m_app)); });
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { runGuarded(refresh()); });
    connect(m_newFolderButton, &QToolButton::clicked, this, [this] { runGuarded(newFolder()); });
    connect(m_uploadButton, &QToolButton::clicked, this, [this] { runGuarded(upload()); });
    connect(m_uploadArchiveButton, &QToolButton::clicked, this, [this] { runGuarded(uploadAsArchive()); });

    // The body: an error text, a loading bar, or the ".." row above the rows.
    m_bodyStack = new QStackedWidget;
    m_errorLabel = kit::plainLabel();
    m_errorLabel->setObjectName(QStringLiteral("sftp-error"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(24, 24, 24, 24);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bodyStack->addWidget(m_errorLabel);
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar;
    spinner->setObjectName(QStringLiteral("sftp-loading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    loadingLayout->addStretch();
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    m_bodyStack->addWidget(loading);
    auto *listPage = new QWidget;
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    SftpEntry up;
    up.name = QStringLiteral("..");
    m_upRow = buildRow(up, false);
    listLayout->addWidget(m_upRow);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *rowsHost = new QWidget;
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 88);
    m_rows->setSpacing(0);
    scroll->setWidget(rowsHost);
    listLayout->addWidget(scroll, 1);
    m_bodyStack->addWidget(listPage);
    m_dropArea = new DropArea(this, m_bodyStack);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (m_options.embedded) {
        auto *header = new QWidget;
        header->setObjectName(QStringLiteral("sftp-header"));
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(2);
        row->addWidget(m_cwdLabel, 1);
        for (QToolButton *b : {m_trackedButton, m_refreshButton, m_newFolderButton, m_uploadButton, m_uploadArchiveButton})
            row->addWidget(b);
        outer->addWidget(header);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        QPalette p = line->palette();
        p.setColor(QPalette::WindowText, kit::uiColors().divider);
        line->setPalette(p);
        outer->addWidget(line);
        outer->addWidget(m_dropArea, 1);
    } else {
        // The page: "SFTP" with the folder below it, tracked uploads, new folder, refresh, and the
        // upload menu (a file, or files as one archive), which is always available.
        auto *body = new QWidget;
        auto *bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->setSpacing(0);
        QFont small = monospaceFont();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        m_cwdLabel->setFont(small);
        m_cwdLabel->setContentsMargins(16, 4, 16, 4);
        bodyLayout->addWidget(m_cwdLabel);
        bodyLayout->addWidget(m_dropArea, 1);
        m_uploadButton->setPopupMode(QToolButton::InstantPopup);
        disconnect(m_uploadButton, &QToolButton::clicked, this, nullptr);
        auto *menu = new QMenu(m_uploadButton);
        menu->addAction(kit::icon(u"upload_file"), t->sftpActionUploadFile(), this, [this] { runGuarded(upload()); });
        menu->addAction(kit::icon(u"archive"), t->sftpUploadArchive(), this, [this] { runGuarded(uploadAsArchive()); });
        m_uploadButton->setMenu(menu);
        m_uploadArchiveButton->hide();
        outer->addWidget(pageFrame(QStringLiteral("SFTP"), body,
                                   {m_trackedButton, m_newFolderButton, m_refreshButton, m_uploadButton}));
    }
    connect(&m_app, &AppState::changed, this, [this] { rebuildHeader(); });

    if (const auto s = session(); s && m_options.followTerminal) {
        m_followSubscription = std::make_unique<Subscription>(s->workingDirectory.subscribe(
            [self = QPointer<SftpBrowserScreen>(this)](const std::optional<QString> &dir) {
                if (self) self->onFollowChanged(dir);
            }));
    }
    rebuild();
}

SftpBrowserScreen::~SftpBrowserScreen() {
    m_followSubscription.reset();
    if (m_sftp) {
        // Closed without waiting; requests still in flight fail, and their waiters find the screen gone.
        m_sftp->close();
        m_sftp.release()->deleteLater();
    }
}

void SftpBrowserScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    // After the first frame, so that the loading state is on screen while the channel opens.
    QTimer::singleShot(0, this, [this] { runGuarded(bootstrap()); });
}

bool SftpBrowserScreen::isChannelOpen() const { return m_sftp && m_sftp->isOpen(); }

std::optional<SftpEntry> SftpBrowserScreen::entry(const QString &name) const {
    for (const SftpEntry &e : m_items) {
        if (e.name == name) return e;
    }
    return std::nullopt;
}

std::shared_ptr<SSHSession> SftpBrowserScreen::session() const {
    if (m_sessionId.isEmpty()) return m_app.activeSession();
    for (const auto &s : m_app.sessions()) {
        if (s->id == m_sessionId) return s;
    }
    return nullptr;
}

bool SftpBrowserScreen::followEnabled() const { return m_options.followTerminal && m_app.settings().sftpFollowTerminal; }

SftpClient &SftpBrowserScreen::channel() const {
    if (!m_sftp || !m_sftp->isOpen()) throw SshError(SshErrorKind::sftp, AppLocalizations::of()->sftpNoActiveSession());
    return *m_sftp;
}

QString SftpBrowserScreen::fullPath(const QString &name) const { return RemotePath::join(m_cwd, name); }

void SftpBrowserScreen::showMessage(const QString &text) {
    kit::Toast::show(this, text);
    Q_EMIT messageShown(text);
}

void SftpBrowserScreen::showError(const std::exception &error) {
    showMessage(AppLocalizations::of()->errorWithDetail(whatOf(error)));
}

void SftpBrowserScreen::runGuarded(QCoro::Task<void> task) { launchGuarded(std::move(task), kComponent); }

void SftpBrowserScreen::setDragging(bool dragging) {
    m_dragging = dragging;
    m_dropArea->setDragging(dragging);
}

// --- start, listing, following

QCoro::Task<void> SftpBrowserScreen::bootstrap() {
    QPointer<SftpBrowserScreen> self(this);
    const auto s = session();
    if (!s || !s->client) {
        m_loading = false;
        m_errorText = AppLocalizations::of()->sftpNoActiveSession();
        rebuild();
        co_return;
    }
    m_session = s;
    std::optional<QString> start = preferredFollowDir(followEnabled(), s->workingDirectory.value());
    try {
        auto opening = SftpClient::open(*s->client);
        std::unique_ptr<SftpClient> client = co_await std::move(opening);
        if (!self) {
            client->close();
            co_return;
        }
        m_sftp = std::move(client);
    } catch (const std::exception &error) {
        if (!self) co_return;
        m_loading = false;
        m_errorText = whatOf(error);
        rebuild();
        co_return;
    }
    if (!start) {
        auto resolving = resolveHome(s);
        start = co_await std::move(resolving);
        if (!self) co_return;
    }
    if (!start) start = QStringLiteral("/");
    m_cwd = *start;
    co_await list(*start);
}

QCoro::Task<std::optional<QString>> SftpBrowserScreen::resolveHome(std::shared_ptr<SSHSession> session) {
    try {
        if (!session->client) co_return std::nullopt;
        auto running = session->client->exec(QStringLiteral("echo $HOME"));
        const SshExecResult result = co_await std::move(running);
        const QString home = QString::fromUtf8(result.out).trimmed();
        if (home.isEmpty()) co_return std::nullopt;
        co_return home;
    } catch (const std::exception &error) {
        debugLog(kComponent, QStringLiteral("home folder: %1").arg(whatOf(error)));
        co_return std::nullopt;
    }
}

QCoro::Task<void> SftpBrowserScreen::list(QString path, bool fromFollow) {
    QPointer<SftpBrowserScreen> self(this);
    const QString before = m_cwd;
    const bool listedBefore = m_listedOnce;
    m_loading = true;
    m_errorText.reset();
    rebuild();
    try {
        auto listing = channel().list(path);
        std::vector<SftpEntry> entries = co_await std::move(listing);
        if (!self) co_return;
        sortListing(entries);
        m_cwd = path;
        m_items = std::move(entries);
        m_loading = false;
        m_listedOnce = true;
        rebuild();
        if (!fromFollow && listedBefore && path != before) maybeEmitCd(path);
        maybeFollowPending();
    } catch (const std::exception &error) {
        if (!self) co_return;
        m_loading = false;
        m_errorText = whatOf(error);
        rebuild();
    }
}

void SftpBrowserScreen::onFollowChanged(const std::optional<QString> &dir) {
    guardedRun(kComponent, "follow", [&] {
        if (!followEnabled() || !dir || *dir == m_cwd || !isChannelOpen()) return;
        if (m_loading) {
            m_pendingFollowDir = dir;
        } else {
            runGuarded(list(*dir, true));
        }
    });
}

void SftpBrowserScreen::maybeFollowPending() {
    const std::optional<QString> dir = std::exchange(m_pendingFollowDir, std::nullopt);
    if (followEnabled() && dir && *dir != m_cwd && isChannelOpen() && !m_loading) runGuarded(list(*dir, true));
}

void SftpBrowserScreen::maybeEmitCd(const QString &path) {
    if (!followEnabled()) return;
    const auto s = m_session.lock();
    if (!s || s->state != SessionState::connected || s->closedByUser()) return;
    // Typed only where the user could have typed it: not into a full-screen program, nor into a
    // line the user is half-way through.
    if (!m_app.sshService().canTypeInto(*s)) return;
    s->writeStdin(buildCdCommand(path));
}

QCoro::Task<void> SftpBrowserScreen::journal(JournalKind kind, JournalPayload payload) {
    const auto s = m_session.lock();
    if (!s) co_return;
    co_await m_app.journal().record(kind, payload.text, s->connection.id, payload.meta);
}

// --- drawing

void SftpBrowserScreen::rebuildHeader() {
    const bool tracked = !m_app.sftpUploads().isEmpty();
    m_trackedButton->setVisible(tracked);
    if (!m_options.embedded && tracked) {
        // The count as a small badge on the icon's upper right corner.
        const kit::UiColors &c = kit::uiColors();
        QPixmap pm(40, 40);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        kit::icon(u"sync", c.onSurface).paint(&p, QRect(0, 8, 30, 30));
        p.setBrush(c.primary);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(20, 0, 20, 20));
        p.setPen(c.onPrimary);
        QFont f = font();
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        const int n = int(m_app.sftpUploads().size());
        p.drawText(QRect(20, 0, 20, 20), Qt::AlignCenter, n > 99 ? QStringLiteral("99") : QString::number(n));
        p.end();
        m_trackedButton->setIcon(QIcon(pm));
        m_trackedButton->setIconSize(QSize(26, 26));
    }
    m_refreshButton->setEnabled(!m_loading);
    const bool canAct = !m_loading && isChannelOpen();
    m_newFolderButton->setEnabled(canAct);
    if (m_options.embedded) {
        m_uploadButton->setEnabled(canAct);
        m_uploadArchiveButton->setEnabled(canAct);
    }
}

void SftpBrowserScreen::rebuild() {
    static_cast<ElidedLabel *>(m_cwdLabel)->setFullText(m_cwd);
    rebuildHeader();
    const kit::UiColors &c = kit::uiColors();
    if (m_errorText) {
        m_errorLabel->setText(*m_errorText);
        QPalette p = m_errorLabel->palette();
        p.setColor(QPalette::WindowText, c.error);
        m_errorLabel->setPalette(p);
        m_bodyStack->setCurrentIndex(0);
        return;
    }
    if (m_loading) {
        m_bodyStack->setCurrentIndex(1);
        return;
    }
    m_bodyStack->setCurrentIndex(2);
    const auto t = AppLocalizations::of();

    // The ".." row above the list, except at the root.
    m_upRow->setVisible(m_cwd != QStringLiteral("/"));

    clearLayout(m_rows);
    if (m_items.empty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("sftp-empty"));
        empty->setFixedHeight(240);
        auto *layout = new QVBoxLayout(empty);
        layout->setAlignment(Qt::AlignCenter);
        auto *icon = kit::plainLabel();
        icon->setPixmap(kit::icon(u"folder_open", c.onSurfaceDim).pixmap(64, 64));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto *title = kit::plainLabel(t->sftpEmptyFolder());
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto *hint = kit::plainLabel(t->sftpPullToRefresh());
        hint->setAlignment(Qt::AlignCenter);
        dimLabel(hint);
        QFont f = hint->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        hint->setFont(f);
        layout->addWidget(hint);
        m_rows->addWidget(empty);
    } else {
        // The first row takes the keyboard focus only when the focus is in the browser already (or
        // nowhere): a listing that follows the shell must not pull the keys away from the terminal.
        const QWidget *focused = QApplication::focusWidget();
        const bool takeFocus = !focused || focused == this || isAncestorOf(focused);
        QWidget *previous = nullptr;
        for (size_t i = 0; i < m_items.size(); ++i) {
            QWidget *row = buildRow(m_items[i], i == 0 && takeFocus);
            m_rows->addWidget(row);
            if (previous) setTabOrder(previous, row);
            previous = row;
        }
    }
    m_rows->addStretch(1);
}

QWidget *SftpBrowserScreen::buildRow(const SftpEntry &entry, bool first) {
    const kit::UiColors &c = kit::uiColors();
    const bool up = entry.name == QStringLiteral("..") && !entry.attributes.permissions;
    const bool folder = entry.attributes.isDirectory();
    QPointer<SftpBrowserScreen> self(this);
    const auto tap = [self, entry, up] {
        if (!self) return;
        self->runGuarded(up ? self->goUp() : self->activate(entry));
    };
    std::function<void()> secondary;
    std::function<void(QPoint)> menuAt;
    if (!up && !m_options.onPick) {
        secondary = [self, entry, folder] {
            if (!self) return;
            self->runGuarded(folder ? self->showFolderActions(entry) : self->showFileActions(entry));
        };
        menuAt = [self, entry, folder](QPoint at) {
            if (!self) return;
            self->m_menuAt = at;
            self->runGuarded(folder ? self->showFolderActions(entry) : self->showFileActions(entry));
        };
    }
    auto *content = new EntryRow(tap, secondary, menuAt);
    content->setObjectName(QStringLiteral("sftp-row"));
    content->setAccessibleName(entry.name);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(14, 6, 8, 6);
    row->setSpacing(12);
    auto *icon = kit::plainLabel();
    const QIcon glyph = up ? kit::icon(u"arrow_upward") : folder ? kit::icon(u"folder", c.primary)
                                                                 : kit::icon(u"insert_drive_file", c.onSurfaceDim);
    icon->setPixmap(glyph.pixmap(22, 22));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *name = new ElidedLabel(entry.name);
    name->setObjectName(QStringLiteral("sftp-row-name"));
    texts->addWidget(name);
    if (!up && !folder) {
        auto *size = kit::plainLabel(formatBytes(qint64(entry.attributes.size.value_or(0))));
        size->setObjectName(QStringLiteral("sftp-row-size"));
        dimLabel(size);
        QFont f = size->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        size->setFont(f);
        texts->addWidget(size);
    }
    row->addLayout(texts, 1);
    if (!up && folder) {
        auto *more = headerButton("more_vert", AppLocalizations::of()->sftpFolderActionsTooltip(), "sftp-row-more");
        more->setAccessibleName(AppLocalizations::of()->sftpFolderActionsTooltip() + QStringLiteral(": ") + entry.name);
        connect(more, &QToolButton::clicked, this, [self, entry] {
            if (self) self->runGuarded(self->showFolderActions(entry));
        });
        row->addWidget(more);
    }
    auto *tile = new FocusListTile(content, tap, first, secondary);
    tile->setAccessibleName(entry.name);
    return tile;
}

// --- navigation

QCoro::Task<void> SftpBrowserScreen::activate(SftpEntry entry) {
    if (entry.attributes.isDirectory()) {
        co_await list(fullPath(entry.name));
        co_return;
    }
    if (m_options.onPick) {
        const QString path = fullPath(entry.name);
        const auto onPick = m_options.onPick;
        onPick(path);
        closePage(this);
        co_return;
    }
    co_await showFileActions(entry);
}

QCoro::Task<void> SftpBrowserScreen::goUp() { co_await list(RemotePath::parent(m_cwd)); }

// --- entry actions

QCoro::Task<bool> SftpBrowserScreen::isEditable(SftpEntry file) {
    std::optional<quint64> size = file.attributes.size;
    if (file.attributes.isSymlink()) {
        // The listing gives the link's own size (the length of its target's name): ask for the
        // size of what it leads to.
        size.reset();
        try {
            auto stating = channel().stat(fullPath(file.name));
            const SftpAttributes target = co_await std::move(stating);
            if (target.isRegularFile()) size = target.size;
        } catch (const std::exception &) {
        }
    }
    co_return size && *size >= 1 && *size < quint64(kEditLimit);
}

QCoro::Task<void> SftpBrowserScreen::showFileActions(SftpEntry file) {
    const std::optional<QPoint> menuAt = std::exchange(m_menuAt, std::nullopt);
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    bool editable = false;
    if (m_options.editing) {
        auto checking = isEditable(file);
        editable = co_await std::move(checking);
        if (!self) co_return;
    }
    QList<SheetRow> rows{{QStringLiteral("download"), t->sftpActionDownload(), QStringLiteral("download")}};
    if (formatForName(file.name)) rows.append({QStringLiteral("unarchive"), t->sftpDownloadExtract(), QStringLiteral("extract")});
    if (m_options.editing) {
        if (editable) {
            rows.append({QStringLiteral("edit"), t->sftpActionEdit(), QStringLiteral("edit")});
        } else {
            rows.append({QStringLiteral("lock"), t->sftpActionEditTooBig(), QStringLiteral("edit"), false});
        }
    }
    rows.append({QStringLiteral("drive_file_rename_outline"), t->sftpActionRename(), QStringLiteral("rename")});
    rows.append({QStringLiteral("shield"), t->sftpActionChmod(), QStringLiteral("chmod")});
    rows.append({QStringLiteral("info"), t->sftpActionInfo(), QStringLiteral("info")});
    rows.append({QStringLiteral("delete"), t->actionDelete(), QStringLiteral("delete"), true, true});
    const std::optional<QString> chosen = co_await actionSheet(this, rows, menuAt);
    if (!self || !chosen) co_return;
    if (*chosen == QStringLiteral("download")) co_await download(file);
    else if (*chosen == QStringLiteral("extract")) co_await downloadAndExtract(file);
    else if (*chosen == QStringLiteral("edit")) co_await editInApp(file);
    else if (*chosen == QStringLiteral("rename")) co_await renameEntry(file);
    else if (*chosen == QStringLiteral("chmod")) co_await chmodEntry(file);
    else if (*chosen == QStringLiteral("info")) co_await showInfo(file);
    else if (*chosen == QStringLiteral("delete")) co_await deleteEntry(file);
}

QCoro::Task<void> SftpBrowserScreen::showFolderActions(SftpEntry folder) {
    const std::optional<QPoint> menuAt = std::exchange(m_menuAt, std::nullopt);
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const QList<SheetRow> rows{
        {QStringLiteral("archive"), t->sftpDownloadFolderArchive(), QStringLiteral("archive")},
        {QStringLiteral("drive_file_rename_outline"), t->sftpActionRename(), QStringLiteral("rename")},
        {QStringLiteral("shield"), t->sftpActionChmod(), QStringLiteral("chmod")},
        {QStringLiteral("info"), t->sftpActionInfo(), QStringLiteral("info")},
        {QStringLiteral("delete"), t->actionDelete(), QStringLiteral("delete"), true, true},
    };
    const std::optional<QString> chosen = co_await actionSheet(this, rows, menuAt);
    if (!self || !chosen) co_return;
    if (*chosen == QStringLiteral("archive")) co_await downloadFolderAsArchive(folder);
    else if (*chosen == QStringLiteral("rename")) co_await renameEntry(folder);
    else if (*chosen == QStringLiteral("chmod")) co_await chmodEntry(folder);
    else if (*chosen == QStringLiteral("info")) co_await showInfo(folder);
    else if (*chosen == QStringLiteral("delete")) co_await deleteEntry(folder);
}

QCoro::Task<void> SftpBrowserScreen::showInfo(SftpEntry entry) {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    SftpAttributes a = entry.attributes;
    try {
        auto stating = channel().stat(fullPath(entry.name));
        a = co_await std::move(stating);
    } catch (const std::exception &) {
        // The listing's attributes will do.
    }
    if (!self) co_return;
    QList<std::pair<QString, QString>> rows{{t->sftpInfoName(), entry.name}};
    if (a.size) rows.append({t->sftpInfoSize(), formatBytes(qint64(*a.size)) + QStringLiteral(" (") + QString::number(*a.size) + QStringLiteral(" B)")});
    if (a.permissions) {
        const ChmodPermissions p = ChmodPermissions::fromMode(*a.permissions);
        rows.append({t->sftpInfoPermissions(), p.toSymbolic() + QStringLiteral("  (") + p.toOctal() + QLatin1Char(')')});
    }
    if (a.mtime) rows.append({t->sftpInfoModified(), infoTime(*a.mtime)});
    if (a.uid) rows.append({t->sftpInfoOwner(), QString::number(*a.uid)});
    if (a.gid) rows.append({t->sftpInfoGroup(), QString::number(*a.gid)});

    const DialogFrame frame = newDialog(this, "sftp-info", t->sftpInfoTitle());
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {0, 0, 0, 0}, 10);
    for (const auto &[label, value] : rows) {
        auto *l = kit::plainLabel(label);
        l->setObjectName(QStringLiteral("sftp-info-label"));
        QFont f = l->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l->setFont(f);
        column->addWidget(l);
        QLabel *v = monospaceLabel(value, nullptr, "sftp-info-value", false);
        v->setAccessibleName(label);
        column->addWidget(v);
    }
    column->addStretch(1);
    scroll->setMinimumHeight(std::min(420, int(rows.size()) * 46));
    frame.layout->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch();
    QPushButton *ok = dialogButton(t->sftpOk(), {}, frame.dialog, "ok");
    connect(ok, &QPushButton::clicked, frame.dialog, &QDialog::accept);
    row->addWidget(ok);
    frame.layout->addLayout(row);
    co_await runDialog(frame.dialog);
}

QCoro::Task<void> SftpBrowserScreen::chmodEntry(SftpEntry entry) {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const std::optional<quint32> mode = entry.attributes.permissions;
    const ChmodPermissions initial = mode ? ChmodPermissions::fromMode(*mode) : ChmodPermissions();
    const std::optional<ChmodPermissions> chosen = co_await SftpChmodDialog::ask(this, initial);
    if (!self || !chosen) co_return;
    const QString path = fullPath(entry.name);
    try {
        // The dialog shows nine bits; the set-user-id, set-group-id and sticky bits go back as they were.
        auto changing = channel().chmod(path, chosen->withPermissions(mode) & 07777);
        co_await std::move(changing);
        const JournalPayload payload =
            sftpJournalPayload(JournalKind::sftpChmod, path, std::nullopt, false, chosen->toOctal());
        co_await journal(JournalKind::sftpChmod, payload);
        if (!self) co_return;
        showMessage(t->sftpChmodApplied(chosen->toOctal()));
        co_await list(m_cwd);
    } catch (const std::exception &error) {
        if (self) showError(error);
    }
}

QCoro::Task<std::optional<QString>> SftpBrowserScreen::promptName(QString hint, QString title, QString initial) {
    const auto t = AppLocalizations::of();
    const DialogFrame frame = newDialog(this, "sftp-name", title);
    auto *field = new QLineEdit(initial, frame.dialog);
    field->setObjectName(QStringLiteral("sftp-name-field"));
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->selectAll();
    frame.layout->addWidget(field);
    addAnswerButtons(frame.dialog, frame.layout, t->actionCancel(), "cancel", t->sftpOk(), {}, "ok");
    auto answer = std::make_shared<QString>();
    connect(frame.dialog, &QDialog::accepted, frame.dialog, [field, answer] { *answer = field->text().trimmed(); });
    connect(field, &QLineEdit::returnPressed, frame.dialog, &QDialog::accept);
    field->setFocus();
    const std::optional<int> code = co_await runDialog(frame.dialog);
    if (code != QDialog::Accepted || answer->isEmpty()) co_return std::nullopt;
    co_return *answer;
}

QCoro::Task<void> SftpBrowserScreen::renameEntry(SftpEntry entry) {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const std::optional<QString> name = co_await promptName(t->sftpRenameHint(), t->sftpRenameAction(), entry.name);
    if (!self || !name || *name == entry.name) co_return;
    const QString from = fullPath(entry.name);
    // Joined, so "sub/x" moves the entry into sub and "/tmp/x" names an absolute path.
    const QString to = RemotePath::join(m_cwd, *name);
    try {
        auto renaming = channel().rename(from, to);
        co_await std::move(renaming);
        const JournalPayload payload =
            sftpJournalPayload(JournalKind::sftpRename, from, std::nullopt, false, std::nullopt, to);
        co_await journal(JournalKind::sftpRename, payload);
        if (!self) co_return;
        showMessage(t->sftpRenamed(*name));
        co_await list(m_cwd);
    } catch (const std::exception &error) {
        if (self) showError(error);
    }
}

QCoro::Task<void> SftpBrowserScreen::newFolder() {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const std::optional<QString> name = co_await promptName(t->sftpNewFolderHint(), t->sftpNewFolder(), QString());
    if (!self || !name) co_return;
    const QString path = RemotePath::join(m_cwd, *name);
    try {
        auto creating = channel().mkdir(path, 0777);  // the server's umask decides
        co_await std::move(creating);
        const JournalPayload payload = sftpJournalPayload(JournalKind::sftpMkdir, path);
        co_await journal(JournalKind::sftpMkdir, payload);
        if (!self) co_return;
        showMessage(t->sftpFolderCreated(*name));
        co_await list(m_cwd);
    } catch (const std::exception &error) {
        if (self) showError(error);
    }
}

QCoro::Task<void> SftpBrowserScreen::deleteEntry(SftpEntry entry) {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const bool yes = co_await kit::confirmAction(this, {.title = t->sftpDeleteTitle(),
                                                        .text = t->sftpDeleteConfirm(entry.name),
                                                        .primary = t->actionDelete(),
                                                        .destructive = true});
    if (!self || !yes) co_return;
    const bool isDir = entry.attributes.isDirectory();
    const QString path = fullPath(entry.name);
    try {
        // A folder is not emptied first: the server refuses one that still holds entries.
        auto removing = isDir ? channel().removeDirectory(path) : channel().removeFile(path);
        co_await std::move(removing);
        const JournalPayload payload = sftpJournalPayload(JournalKind::sftpDelete, path, std::nullopt, isDir);
        co_await journal(JournalKind::sftpDelete, payload);
        if (!self) co_return;
        co_await list(m_cwd);
    } catch (const std::exception &error) {
        if (self) showError(error);
    }
}

QCoro::Task<void> SftpBrowserScreen::editInApp(SftpEntry file) {
    if (!m_options.editing || !m_sftp) co_return;
    QPointer<SftpBrowserScreen> self(this);
    const QString path = fullPath(file.name);
    QByteArray bytes;
    QString failure;
    try {
        bytes = co_await m_sftp->readFile(path);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        kit::Toast::show(this, AppLocalizations::of()->errorWithDetail(failure));
        co_return;
    }
    auto *editor = new SftpEditorScreen(*m_sftp, path, bytes, [self, path](qint64 written) {
        if (self)
            launchGuarded(self->journal(JournalKind::sftpSave, sftpJournalPayload(JournalKind::sftpSave, path, written)),
                          QStringLiteral("sftp_browser"));
    });
    connect(editor, &SftpEditorScreen::finished, this, [self](bool saved) {
        if (saved && self) launchGuarded(self->list(self->m_cwd), QStringLiteral("sftp_browser"));
    });
    pushPage(this, editor);
}

// --- transfers

QCoro::Task<bool> SftpBrowserScreen::runWithProgress(SftpTransfer &transfer, QString fileName, QString title,
                                                     bool small) {
    QPointer<SftpBrowserScreen> self(this);
    QPointer<SftpProgressDialog> dialog = new SftpProgressDialog(this, title, fileName, transfer.size());
    connect(&transfer, &SftpTransfer::progress, dialog, &SftpProgressDialog::setSample);
    // The stream's end closes the dialog after the next frame.
    connect(&transfer, &SftpTransfer::progressClosed, dialog, [dialog] {
        QTimer::singleShot(0, dialog, [dialog] {
            if (dialog) dialog->finish();
        });
    });
    auto cancelling = std::make_shared<std::optional<QCoro::Task<void>>>();
    connect(dialog, &SftpProgressDialog::cancelRequested, &transfer, [&transfer, cancelling] {
        if (!*cancelling) cancelling->emplace(transfer.cancel());
    });
    // The run starts at once; its failure is kept, never left unhandled while the dialog opens.
    auto failed = std::make_shared<std::exception_ptr>();
    auto running = [](SftpTransfer *t, std::shared_ptr<std::exception_ptr> f) -> QCoro::Task<void> {
        try {
            co_await t->run();
        } catch (...) {
            *f = std::current_exception();
        }
    }(&transfer, failed);
    // Set once the run is over: the transfer may be gone by the time a late timer fires.
    auto over = std::make_shared<bool>(false);
    const auto openDialog = [this, dialog, &transfer, over] {
        if (*over || !dialog || transfer.isFinished()) return;
        dialog->open();
        Q_EMIT transferStarted(&transfer, dialog);
    };
    if (small) {
        // A small file usually arrives at once; the dialog only comes when it does not.
        QTimer::singleShot(kProgressDelay, dialog, openDialog);
    } else {
        openDialog();
    }
    co_await std::move(running);
    *over = true;
    if (*cancelling) {
        try {
            co_await std::move(**cancelling);
        } catch (const std::exception &error) {
            debugLog(kComponent, QStringLiteral("cancel: %1").arg(whatOf(error)));
        }
    }
    if (dialog) {
        dialog->finish();
        dialog->deleteLater();
    }
    if (!*failed) co_return !transfer.cancelled();
    if (transfer.cancelled()) co_return false;
    QString why;
    try {
        std::rethrow_exception(*failed);
    } catch (const std::exception &error) {
        why = whatOf(error);
        debugLog(kComponent, QStringLiteral("transfer of %1 failed: %2").arg(fileName, why));
    } catch (...) {
    }
    // A large transfer says only "Error"; a small one, which had no dialog to watch, says why.
    if (self) showMessage(small ? AppLocalizations::of()->errorWithDetail(why) : AppLocalizations::of()->errorGeneric());
    co_return false;
}

QCoro::Task<void> SftpBrowserScreen::upload() {
    QPointer<SftpBrowserScreen> self(this);
    const std::optional<QString> path = m_options.pickFile(this);
    if (!self || !path) co_return;
    co_await uploadLocalPath(*path, QFileInfo(*path).fileName());
}

QCoro::Task<void> SftpBrowserScreen::uploadLocalPath(QString localPath, QString remoteName) {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    // The app state outlives the screen: a finished upload is tracked even when the screen went
    // while its journal entry was written.
    AppState &app = m_app;
    // Tracked under the connection this browser is on, which is where the file went: the active tab
    // may belong to another host.
    const auto s = m_session.lock();
    const QString remote = RemotePath::join(m_cwd, remoteName);
    try {
        SftpClient &sftp = channel();
        const qint64 size = QFileInfo(localPath).size();
        const bool small = size < kLargeTransfer;
        if (small) showMessage(t->sftpUploading(remoteName));
        std::unique_ptr<SftpTransfer> transfer = SftpTransfer::upload(localPath, remote, sftp, size);
        const bool ok = co_await runWithProgress(*transfer, remoteName, t->sftpTransferUploadTitle(), small);
        if (!self) co_return;
        if (!ok) {
            if (transfer->cancelled()) showMessage(t->sftpTransferCancelled());
            co_await list(m_cwd);
            co_return;
        }
        const QFileInfo after(localPath);
        const qint64 sizeAfter = after.size();
        const qint64 mtimeMs = after.lastModified().toMSecsSinceEpoch();
        const JournalPayload payload = sftpJournalPayload(JournalKind::sftpUpload, remote, sizeAfter);
        co_await journal(JournalKind::sftpUpload, payload);
        if (s) co_await app.trackSftpUpload(s->connection.id, localPath, mtimeMs, sizeAfter, remote);
        if (!self) co_return;
        showMessage(t->sftpUploaded(remoteName));
        co_await list(m_cwd);
    } catch (const std::exception &error) {
        if (self) showError(error);
    }
}

QCoro::Task<void> SftpBrowserScreen::download(SftpEntry file) {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    // The server's name may hold separators or control characters: never let it pick the folder.
    const std::optional<QString> local = m_options.pickSavePath(this, t->sftpSaveDialogTitle(), localFileNameFor(file.name));
    if (!self || !local) co_return;
    const QString remote = fullPath(file.name);
    const qint64 size = qint64(file.attributes.size.value_or(0));
    try {
        SftpClient &sftp = channel();
        // The engine writes beside the target and renames over it at the end, so a failure or a
        // cancel leaves the file it would replace as it was.
        const bool small = size < kLargeTransfer;
        if (small) showMessage(t->sftpDownloading(file.name));
        std::unique_ptr<SftpTransfer> transfer = SftpTransfer::download(*local, remote, sftp, size);
        const bool ok = co_await runWithProgress(*transfer, file.name, t->sftpTransferDownloadTitle(), small);
        if (!self) co_return;
        if (!ok) {
            if (transfer->cancelled()) showMessage(t->sftpTransferCancelled());
            co_return;
        }
        const JournalPayload payload = sftpJournalPayload(JournalKind::sftpDownload, remote, size);
        co_await journal(JournalKind::sftpDownload, payload);
        if (!self) co_return;
        showMessage(t->sftpArchiveSaved(*local));
    } catch (const std::exception &error) {
        if (self) showError(error);
    }
}

QCoro::Task<void> SftpBrowserScreen::onFilesDropped(QStringList localPaths) {
    if (m_options.onPick) co_return;
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const DroppedPartition dropped = partitionDroppedPaths(localPaths);
    if (dropped.skippedDirs > 0) showMessage(t->sftpDropSkippedDirs(dropped.skippedDirs));
    if (dropped.files.isEmpty()) co_return;
    showMessage(t->sftpDropUploadingCount(dropped.files.size()));
    for (const QString &path : dropped.files) {
        if (!self || !isChannelOpen()) co_return;
        co_await uploadLocalPath(path, remoteNameFor(path));
    }
    if (self) showMessage(t->sftpDropDone(dropped.files.size()));
}

// --- archives

QCoro::Task<std::optional<ArchiveFormat>> SftpBrowserScreen::chooseArchiveFormat() {
    const auto t = AppLocalizations::of();
    QList<SheetRow> rows;
    rows.append({QStringLiteral("folder_zip"), t->sftpArchiveFormat() + QStringLiteral(": ZIP"), QStringLiteral("zip")});
    rows.append({QStringLiteral("archive"), t->sftpArchiveFormat() + QStringLiteral(": TAR.GZ"), QStringLiteral("tar.gz")});
    const std::optional<QString> chosen = co_await actionSheet(this, rows);
    if (!chosen) co_return std::nullopt;
    co_return *chosen == QStringLiteral("zip") ? ArchiveFormat::zip : ArchiveFormat::tarGz;
}

namespace {

// The progress of one walk of a remote folder: a dialog that comes when the walk takes more than a
// moment and goes with this object; its Cancel makes the walk end with FolderWalkError::cancelled.
class FolderWalkProgressDialog {
public:
    FolderWalkProgressDialog(QWidget *parent, const QString &title, const QString &name, qint64 total)
        : m_dialog(new SftpProgressDialog(parent, title, name, total)), m_total(total) {
        const auto cancelled = m_cancelled;
        QObject::connect(m_dialog, &SftpProgressDialog::cancelRequested, m_dialog, [cancelled] { *cancelled = true; });
        const QPointer<SftpProgressDialog> dialog = m_dialog;
        const auto over = m_over;
        QTimer::singleShot(SftpBrowserScreen::kProgressDelay, m_dialog, [dialog, over] {
            if (dialog && !*over) dialog->open();
        });
        m_started.start();
    }
    ~FolderWalkProgressDialog() {
        *m_over = true;
        if (!m_dialog) return;
        m_dialog->finish();
        m_dialog->deleteLater();
    }
    FolderWalkProgressDialog(const FolderWalkProgressDialog &) = delete;
    FolderWalkProgressDialog &operator=(const FolderWalkProgressDialog &) = delete;

    FolderWalkOptions options() const {
        FolderWalkOptions options;
        options.onProgress = [dialog = m_dialog, total = m_total, started = m_started](const FolderWalkProgress &p) {
            if (!dialog) return;
            TransferProgress sample;
            sample.bytesDone = p.bytes;
            sample.totalBytes = std::max<qint64>(total, 0);
            sample.elapsed = std::chrono::microseconds(started.nsecsElapsed() / 1000);
            dialog->setSample(sample);
        };
        options.cancelled = [cancelled = m_cancelled] { return *cancelled; };
        return options;
    }

private:
    QPointer<SftpProgressDialog> m_dialog;
    qint64 m_total;
    QElapsedTimer m_started;
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_over = std::make_shared<bool>(false);
};

bool walkCancelled(const std::exception &error) {
    const auto *walk = dynamic_cast<const FolderWalkError *>(&error);
    return walk && walk->reason() == FolderWalkError::Reason::cancelled;
}

}  // namespace

QCoro::Task<void> SftpBrowserScreen::downloadFolderAsArchive(SftpEntry folder) {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const std::optional<ArchiveFormat> format = co_await chooseArchiveFormat();
    if (!self || !format) co_return;
    const QString remote = fullPath(folder.name);
    try {
        qint64 total = 0;
        {
            const FolderWalkProgressDialog progress(this, t->sftpDownloadFolderArchive(), folder.name, -1);
            auto summing = remoteFolderTotalSize(channel(), remote, progress.options());
            total = co_await std::move(summing);
        }
        if (!self) co_return;
        if (total > kFolderArchiveWarnBytes) {
            const QString mb = QString::number(qRound64(double(total) / 1048576.0)) + QStringLiteral(" MB");
            const bool yes = co_await kit::confirmAction(
                this, {.title = t->sftpDownloadFolderArchive(), .text = t->sftpArchiveBigWarn(mb), .primary = t->sftpOk()});
            if (!self || !yes) co_return;
        }
        showMessage(t->sftpArchiveCompressing());
        ArchiveEntries entries;
        {
            const FolderWalkProgressDialog progress(this, t->sftpDownloadFolderArchive(), folder.name, total);
            auto reading = readRemoteFolder(channel(), remote, folder.name, progress.options());
            entries = co_await std::move(reading);
        }
        if (!self) co_return;
        const QByteArray bytes = createArchive(entries, *format);
        const DestinationResult result = saveArchiveBytes(
            folderArchiveName(folder.name, *format), bytes,
            [this](const QString &title, const QString &proposed) { return m_options.pickSavePath(this, title, proposed); });
        if (!self) co_return;
        showMessage(result.ok ? t->sftpArchiveSaved(result.detail) : t->errorWithDetail(result.detail));
    } catch (const std::exception &error) {
        if (!self) co_return;
        if (walkCancelled(error)) {
            showMessage(t->sftpTransferCancelled());
        } else {
            showError(error);
        }
    }
}

QCoro::Task<void> SftpBrowserScreen::uploadAsArchive() {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const QStringList picked = m_options.pickFiles(this);
    if (!self || picked.isEmpty()) co_return;
    const std::optional<ArchiveFormat> format = co_await chooseArchiveFormat();
    if (!self || !format) co_return;
    try {
        showMessage(t->sftpArchiveCompressing());
        ArchiveEntries entries;
        for (const QString &path : picked) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) throw TransferError(path + QStringLiteral(": ") + file.errorString());
            entries.put(QFileInfo(path).fileName(), file.readAll());
        }
        const QString name = uploadArchiveName(QDateTime::currentMSecsSinceEpoch(), *format);
        const QByteArray bytes = createArchive(entries, *format);
        if (!self || !isChannelOpen()) co_return;
        auto writing = m_sftp->writeFile(RemotePath::join(m_cwd, name), bytes);
        co_await std::move(writing);
        if (!self) co_return;
        showMessage(t->sftpUploadArchive() + QStringLiteral(": ") + name);
        co_await list(m_cwd);
    } catch (const std::exception &error) {
        if (self) showError(error);
    }
}

QCoro::Task<void> SftpBrowserScreen::downloadAndExtract(SftpEntry file) {
    QPointer<SftpBrowserScreen> self(this);
    const auto t = AppLocalizations::of();
    const std::optional<ArchiveFormat> format = formatForName(file.name);
    if (!format) co_return;
    showMessage(t->sftpArchiveExtracting());
    try {
        auto reading = channel().readFile(fullPath(file.name));
        const QByteArray bytes = co_await std::move(reading);
        if (!self) co_return;
        // Entries go to disk as they are inflated: a small archive of huge files never fills memory,
        // and the free space stops it with a message rather than a full disk.
        const DestinationResult result = extractArchiveTo(
            bytes, *format, [this](const QString &title) { return m_options.pickFolder(this, title); });
        if (!self) co_return;
        showMessage(result.ok ? t->sftpArchiveSaved(result.detail) : t->errorWithDetail(result.detail));
    } catch (const std::exception &error) {
        if (self) showError(error);
    }
}

}  // namespace qo
