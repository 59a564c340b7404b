#pragma once

// The files uploaded through the file browser and tracked for re-upload: one row per entry with its
// remote path, connection, local file, size and last sync, a warning when the local file is gone
// and an error mark when the last attempt failed. "Re-upload now" and "Re-upload all changed" both
// run AppState::autoSyncSftpUploads (every changed tracked file goes, opening a session where
// needed) and say how it went; "Stop tracking" forgets an entry at once. Pushed as a page by the
// file browser:
//
//   pushPage(this, new SftpTrackedUploadsScreen(app));
//
// The list follows AppState. Times are read from the clock given (the system's by default).

#include "core/date_time.h"
#include "models/records/sftp_upload_entry.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;
class Clock;

class SftpTrackedUploadsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SftpTrackedUploadsScreen(AppState &app, Clock *clock = nullptr, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }

    QCoro::Task<void> reuploadOne(SftpUploadEntry entry);
    QCoro::Task<void> reuploadAll();
    QCoro::Task<void> untrack(SftpUploadEntry entry);

    // "just now", "5 min ago", "3 h ago", "2 d ago".
    static QString formatRelative(const DateTime &time, const DateTime &now);
    // "1023 B", "1.0 kB", "1.0 MB".
    static QString formatSize(qint64 bytes);
    // The part after the last backslash, or the whole path.
    static QString basename(const QString &localPath);

Q_SIGNALS:
    // Every transient message the screen shows, in order.
    void messageShown(const QString &text);

private:
    // One re-sync run with the busy flag set; none (after a message) when it failed or the page went.
    QCoro::Task<std::optional<SftpAutoSyncReport>> runSync(std::function<QString(const QString &why)> failureText);
    void rebuild();
    QWidget *row(const SftpUploadEntry &entry);
    void showMessage(const QString &text);

    AppState &m_app;
    Clock *m_clock;
    bool m_busy = false;
    QToolButton *m_reuploadAll = nullptr;
    QVBoxLayout *m_list = nullptr;
};

}  // namespace qo
