#pragma once

// The remote file browser of one SSH session: it opens an SFTP channel of its own on the session's
// client and shows one remote folder at a time (folders first, then files, by name without regard
// to case), with a ".." row to climb. Beside a terminal (embedded) it follows the shell's working
// folder, and when the user moves to another folder it types one " cd '<dir>'" line into the shell,
// but only when the terminal may be typed into (no full-screen program, no half-typed line). As a
// page with onPick set it lets the user pick a remote file and closes.
//
// Actions per entry (action sheet on a click, a right-click or the folder's "more" button): info,
// permissions (the set-user-id, set-group-id and sticky bits are sent back as they were), rename
// (a "/" in the new name moves the entry), delete, download, edit (through options.openEditor),
// download as archive, download and extract. Uploads come from the picker, from dropped files and as
// an archive of picked files. Files from 2 MiB on move through SftpTransfer under a progress dialog
// that shows bytes and rate and can cancel; smaller ones get the same dialog only when they take
// longer than a moment. Every change is recorded
// in the journal, every upload is tracked for re-upload (AppState::trackSftpUpload).
//
//   SftpBrowserOptions options;
//   options.embedded = true;                              // side panel of the terminal screen
//   options.openEditor = [](const QString &sessionId, const QString &path, QWidget *parent) { ... };
//   auto *browser = new SftpBrowserScreen(app, session->id, options, panel);
//
// The channel is opened once the screen is first shown. The actions are public so that the
// keyboard, the tests and other screens reach them; each checks after every wait that the screen
// still exists and then stops without a trace when it does not.

#include "platform/ssh/sftp_client.h"
#include "utils/files/archive_names.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;
class SftpTransfer;
class SSHSession;
class Subscription;
enum class JournalKind;
struct JournalPayload;

struct SftpBrowserOptions {
    // Offers "Edit" for text files below 1 MiB: the remote editor opens as a page above the browser
    // (inside the side panel when the browser is embedded there) and the folder is listed again after
    // a save.
    bool editing = true;
    // The side-panel layout (a header row) instead of a page with a title bar.
    bool embedded = false;
    // Follow the session's reported working folder and change the shell's folder to match.
    bool followTerminal = true;
    // Pick mode: a click on a file hands its path here and closes the page.
    std::function<void(const QString &remotePath)> onPick;

    // The native dialogs; empty members use QFileDialog. Tests put their own answers here.
    std::function<std::optional<QString>(QWidget *parent)> pickFile;
    std::function<QStringList(QWidget *parent)> pickFiles;
    std::function<std::optional<QString>(QWidget *parent, const QString &title, const QString &proposedName)>
        pickSavePath;
    std::function<std::optional<QString>(QWidget *parent, const QString &title)> pickFolder;
};

// " cd '<dir>'\n": the leading blank keeps the line out of most shells' history.
QString buildCdCommand(const QString &dir);

struct DroppedPartition {
    QStringList files;    // dropped paths that are not folders, in drop order
    int skippedDirs = 0;  // dropped folders (links followed)
};
DroppedPartition partitionDroppedPaths(const QStringList &paths);
// The last component of a dropped local path, trailing separators removed first.
QString remoteNameFor(const QString &localPath);

// Entries as the browser shows them: without "." and "..", folders first, then by lower-cased name.
void sortListing(std::vector<SftpEntry> &entries);

class SftpBrowserScreen : public QWidget {
    Q_OBJECT
public:
    // Transfers of at least this size go through SftpTransfer with a progress dialog.
    static constexpr qint64 kLargeTransfer = 2 * 1024 * 1024;
    // A smaller transfer still going after this long gets the progress dialog too.
    static constexpr std::chrono::milliseconds kProgressDelay{400};
    // Files from this size on are not offered for editing.
    static constexpr qint64 kEditLimit = 1024 * 1024;

    SftpBrowserScreen(AppState &app, const QString &sessionId, SftpBrowserOptions options = {},
                      QWidget *parent = nullptr);
    ~SftpBrowserScreen() override;

    QString cwd() const { return m_cwd; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    const std::vector<SftpEntry> &items() const { return m_items; }
    bool isChannelOpen() const;
    bool isDragging() const { return m_dragging; }
    // The entry of that name in the folder shown.
    std::optional<SftpEntry> entry(const QString &name) const;

    // Opens the channel and lists the start folder; runs by itself once the screen is first shown.
    QCoro::Task<void> bootstrap();
    // Lists `path` and shows it; a folder change the user made is typed into the shell.
    QCoro::Task<void> list(QString path, bool fromFollow = false);
    QCoro::Task<void> refresh() { return list(m_cwd); }

    // What a click on the row does: into a folder; a file is picked (pick mode) or gets its actions.
    QCoro::Task<void> activate(SftpEntry entry);
    QCoro::Task<void> goUp();
    QCoro::Task<void> showFileActions(SftpEntry file);
    QCoro::Task<void> showFolderActions(SftpEntry folder);
    QCoro::Task<void> showInfo(SftpEntry entry);
    QCoro::Task<void> chmodEntry(SftpEntry entry);
    QCoro::Task<void> renameEntry(SftpEntry entry);
    QCoro::Task<void> newFolder();
    QCoro::Task<void> deleteEntry(SftpEntry entry);
    QCoro::Task<void> editInApp(SftpEntry file);
    // Whether the edit action is offered for the file (size of the link's target for a link).
    QCoro::Task<bool> isEditable(SftpEntry file);

    QCoro::Task<void> upload();
    QCoro::Task<void> uploadLocalPath(QString localPath, QString remoteName);
    QCoro::Task<void> download(SftpEntry file);
    QCoro::Task<void> onFilesDropped(QStringList localPaths);

    QCoro::Task<void> downloadFolderAsArchive(SftpEntry folder);
    QCoro::Task<void> uploadAsArchive();
    QCoro::Task<void> downloadAndExtract(SftpEntry file);

Q_SIGNALS:
    // Every transient message the screen shows, in order (a toast replaces the one before).
    void messageShown(const QString &text);
    // A progress dialog opened for a transfer (it closes itself when the transfer ends).
    void transferStarted(qo::SftpTransfer *transfer, QWidget *dialog);

protected:
    void showEvent(QShowEvent *event) override;

private:
    class DropArea;

    std::shared_ptr<SSHSession> session() const;
    bool followEnabled() const;
    void onFollowChanged(const std::optional<QString> &dir);
    void maybeFollowPending();
    void maybeEmitCd(const QString &path);
    QCoro::Task<std::optional<QString>> resolveHome(std::shared_ptr<SSHSession> session);
    QCoro::Task<void> journal(JournalKind kind, JournalPayload payload);
    // Runs the transfer under the progress dialog: at once for a large one, after kProgressDelay
    // for a small one that is still going. True only when it completed.
    QCoro::Task<bool> runWithProgress(SftpTransfer &transfer, QString fileName, QString title, bool small);
    QCoro::Task<std::optional<QString>> promptName(QString hint, QString title, QString initial);
    QCoro::Task<std::optional<ArchiveFormat>> chooseArchiveFormat();
    SftpClient &channel() const;
    QString fullPath(const QString &name) const;
    void showMessage(const QString &text);
    void showError(const std::exception &error);
    void setDragging(bool dragging);

    void rebuild();
    void rebuildHeader();
    QWidget *buildRow(const SftpEntry &entry, bool first);
    void runGuarded(QCoro::Task<void> task);

    AppState &m_app;
    const QString m_sessionId;
    SftpBrowserOptions m_options;

    QString m_cwd = QStringLiteral("/");
    bool m_loading = true;
    std::optional<QString> m_errorText;
    std::vector<SftpEntry> m_items;
    std::unique_ptr<SftpClient> m_sftp;
    std::weak_ptr<SSHSession> m_session;
    std::optional<QString> m_pendingFollowDir;
    // Where the pointer asked for a row's menu; the next row actions open there as a menu.
    std::optional<QPoint> m_menuAt;
    bool m_listedOnce = false;
    bool m_dragging = false;
    bool m_started = false;
    std::unique_ptr<Subscription> m_followSubscription;

    QLabel *m_cwdLabel = nullptr;
    QToolButton *m_trackedButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QToolButton *m_newFolderButton = nullptr;
    QToolButton *m_uploadButton = nullptr;
    QToolButton *m_uploadArchiveButton = nullptr;
    QStackedWidget *m_bodyStack = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_upRow = nullptr;
    QVBoxLayout *m_rows = nullptr;
    DropArea *m_dropArea = nullptr;
};

}  // namespace qo
