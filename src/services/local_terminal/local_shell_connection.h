#pragma once

#include "platform/pty/pty_backend.h"
#include "utils/text/utf8_stream_decoder.h"

#include <QString>

#include <functional>
#include <memory>

namespace qo {

// One running local shell as its session sees it: typed text goes in as UTF-8, output comes out as
// text, and the exit is reported after the last output. A backend always ends its output before it
// gives the exit code, and hands both over at once, so nothing can still be on its way when the
// exit is reported; the decoder is flushed then and anything after it is dropped.
class LocalShellConnection : public std::enable_shared_from_this<LocalShellConnection> {
public:
    using TextSink = std::function<void(const QString &text)>;
    using ExitHandler = std::function<void(int code)>;

    explicit LocalShellConnection(std::shared_ptr<PtyBackend> backend);

    // Starts taking the backend's output (decoded into `sink`) and its exit (to `onExit`).
    void start(TextSink sink, ExitHandler onExit);
    // Sends typed text to the shell; a failing backend is ignored.
    void writeInput(const QString &text);
    // Passes a new terminal size on; a failing backend is ignored.
    void resize(int columns, int rows);
    void kill();

    const std::shared_ptr<PtyBackend> &backend() const { return m_backend; }

private:
    void onOutput(const QByteArray &chunk);
    void onBackendExit(int code);

    std::shared_ptr<PtyBackend> m_backend;
    TextSink m_sink;
    ExitHandler m_onExit;
    Utf8StreamDecoder m_decoder;
    bool m_outputDone = false;
};

// The lines a local shell session writes into its terminal.
QString localShellExitLine(int code);
QString localTerminalFailedLine(const QString &error);

}  // namespace qo
