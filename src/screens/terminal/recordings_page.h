#pragma once

// The recordings page: the session recordings in the recordings folder, newest first, each with its
// size and session name. A click opens the viewer (the whole text in a fixed-pitch font); Share
// reveals the file in the file manager and copies its path; Delete asks first. The list is read when
// the page opens and after each deletion; the folder is not watched.
//
//   showRecordingsPage(this);   // from the toolbar: pushed on the window's PageStack
//
// UI thread only; the viewer reads the file on a worker thread.

#include "services/recording/recordings_service.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace qo {

class RecordingsPage : public QWidget {
    Q_OBJECT
public:
    // Hands a URL to the desktop (QDesktopServices::openUrl by default); false when nothing took it.
    using UrlOpener = std::function<bool(const QUrl &url)>;

    explicit RecordingsPage(RecordingsService &service, QWidget *parent = nullptr);
    // With a service of its own.
    explicit RecordingsPage(QWidget *parent = nullptr);
    ~RecordingsPage() override;

    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    // Reads the list again and shows it.
    QCoro::Task<void> refresh();
    // The viewer of one recording.
    QCoro::Task<void> showContent(RecordingFile file);
    // Opens the file's folder in the file manager, copies the file's path and says so.
    void share(const RecordingFile &file);
    // "Delete?" No / Yes; only Yes deletes and reads the list again.
    QCoro::Task<void> confirmDelete(RecordingFile file);

    // The files listed now (empty while loading or after a failure).
    const QList<RecordingFile> &files() const { return m_files; }

private:
    void showLoading();
    void showMessage(const QString &text, const char *name);
    void showList();
    QWidget *row(const RecordingFile &file);

    std::unique_ptr<RecordingsService> m_ownService;
    RecordingsService &m_service;
    UrlOpener m_openUrl;
    QVBoxLayout *m_list = nullptr;
    QList<RecordingFile> m_files;
    // Which listing is current: a slow older one must not overwrite a newer one.
    quint64 m_generation = 0;
};

// Pushes a new recordings page on the page stack of the context's window, from the event loop's next
// turn; nothing when the context is gone by then. Returns at once.
void showRecordingsPage(QWidget *context);

}  // namespace qo
