#include "services/local_terminal/local_shell_connection.h"

#include "services/session/terminal_messages.h"

namespace qo {

LocalShellConnection::LocalShellConnection(std::shared_ptr<PtyBackend> backend) : m_backend(std::move(backend)) {}

void LocalShellConnection::start(TextSink sink, ExitHandler onExit) {
    m_sink = std::move(sink);
    m_onExit = std::move(onExit);
    std::weak_ptr<LocalShellConnection> weak = weak_from_this();
    m_backend->listen(
        [weak](const QByteArray &chunk) {
            if (const auto self = weak.lock()) self->onOutput(chunk);
        },
        // The end of the output always comes before the exit code, which reports it.
        {});
    m_backend->onExit([weak](int code) {
        if (const auto self = weak.lock()) self->onBackendExit(code);
    });
}

void LocalShellConnection::writeInput(const QString &text) {
    try {
        m_backend->write(text.toUtf8());
    } catch (...) {
        // A shell that cannot take input any more still ends through its exit.
    }
}

void LocalShellConnection::resize(int columns, int rows) {
    try {
        m_backend->resize(columns, rows);
    } catch (...) {
    }
}

void LocalShellConnection::kill() { m_backend->kill(); }

void LocalShellConnection::onOutput(const QByteArray &chunk) {
    if (m_outputDone) return;
    const QString text = m_decoder.decode(chunk);
    if (!text.isEmpty() && m_sink) m_sink(text);
}

void LocalShellConnection::onBackendExit(int code) {
    if (m_outputDone) return;
    m_outputDone = true;
    const QString rest = m_decoder.finish();
    if (!rest.isEmpty() && m_sink) m_sink(rest);
    const auto keep = shared_from_this();
    if (m_onExit) m_onExit(code);
}

QString localShellExitLine(int code) { return framedStatusLine(QStringLiteral("Process exited (code %1)").arg(code)); }

QString localTerminalFailedLine(const QString &error) {
    return framedStatusLine(QStringLiteral("Local terminal failed: ") + error);
}

}  // namespace qo
