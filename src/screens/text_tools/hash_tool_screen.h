#pragma once

// "Hashes & checksums": the MD5, SHA-1, SHA-256 and SHA-512 of a text or a local file, which of them
// a pasted checksum matches, and the checksum of a file on a server over an open session, compared
// with the local digest or the pasted one.
//
// A file is hashed off the UI thread in one pass; a text past a few kilobytes too, and only the
// newest input's result is kept. Closing the screen cancels a file being read and closes the remote
// command's channel.

#include "services/tools/remote_checksum.h"
#include "utils/tools/hasher.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class AppState;
class Clock;
class SSHSession;

namespace kit {
class ChipRow;
}

struct RemoteChecksumRequest {
    QString path;
    HashAlgo algorithm = HashAlgo::sha256;
};

struct RemoteChecksumOutcome {
    QString target;  // user@host
    QString path;
    HashAlgo algorithm = HashAlgo::sha256;
    std::optional<QString> checksum;
};

// Chooses the session (the only connected one, or from a sheet), asks for the path and algorithm and
// runs the checksum; none when there is no session, a question was dismissed or `context` went.
// `exec` is made per session (RemoteChecksum::execOver by default); its abort is handed to
// `onStarted` so the caller can stop the command.
struct RemoteChecksumFlowHooks {
    std::function<RemoteExec(std::shared_ptr<SSHSession>)> makeExec;
    std::function<void(RemoteExec)> onStarted;
};
QCoro::Task<std::optional<RemoteChecksumOutcome>> runRemoteChecksumFlow(QWidget *context, AppState &app, Clock &clock,
                                                                        RemoteChecksumFlowHooks hooks = {});

// The path-and-algorithm dialog; none when cancelled.
QCoro::Task<std::optional<RemoteChecksumRequest>> showRemoteChecksumDialog(QWidget *context, QString target);

class HashToolScreen : public QWidget {
    Q_OBJECT
public:
    enum class Source { text, file };

    HashToolScreen(AppState &app, std::optional<QString> initialText = std::nullopt, QWidget *parent = nullptr);
    HashToolScreen(AppState &app, std::optional<QString> initialText, Clock &clock, QWidget *parent = nullptr);
    ~HashToolScreen() override;

    // Seams for tests: the file picker (empty: cancelled) and the remote command runner.
    std::function<QString()> pickFilePath;
    RemoteChecksumFlowHooks remoteHooks;

    QPlainTextEdit *textInput() const { return m_text; }
    QPlainTextEdit *expectedInput() const { return m_expected; }
    const HashResults &hashes() const { return m_hashes; }
    Source source() const { return m_source; }
    bool isReading() const { return m_reading; }
    const std::optional<RemoteChecksumOutcome> &remote() const { return m_remote; }
    void setSource(Source source);
    QCoro::Task<void> pickFile();
    QCoro::Task<void> remoteChecksum();

    static QString formatBytes(qint64 bytes);

private:
    bool showResults() const;
    std::optional<QString> localReference(HashAlgo algo) const;
    void onTextChanged();
    void rebuild();
    QWidget *verdict(int state, const QString &text, const char *name);

    AppState &m_app;
    Clock &m_clock;
    kit::ChipRow *m_sourceChips = nullptr;
    QWidget *m_textBox = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_fileBox = nullptr;
    QPushButton *m_pick = nullptr;
    QLabel *m_fileMeta = nullptr;
    QWidget *m_readingRow = nullptr;
    QLabel *m_fileErrorLabel = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPlainTextEdit *m_expected = nullptr;
    QVBoxLayout *m_localVerdict = nullptr;
    QVBoxLayout *m_remoteCard = nullptr;

    Source m_source = Source::text;
    HashResults m_hashes;
    std::optional<QString> m_fileName;
    std::optional<QString> m_sizeText;
    std::optional<QString> m_fileError;
    bool m_reading = false;
    std::optional<RemoteChecksumOutcome> m_remote;
    quint64 m_textGeneration = 0;
    quint64 m_fileGeneration = 0;
    std::shared_ptr<std::atomic_bool> m_cancelFile;
    std::optional<RemoteExec> m_running;
};

}  // namespace qo
