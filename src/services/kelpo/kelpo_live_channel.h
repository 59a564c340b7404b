#pragma once

// The channel of one agent's live pane: an exec channel running `kelpo terminal session control`,
// whose output becomes frame events and whose input takes control lines.
//
//   auto live = co_await KelpoLiveChannel::open(client, agent.paneId);   // throws SshError
//   connect(live.get(), &KelpoLiveChannel::frame, pane, ...);
//   live->sendControl(KelpoControlLine::input("a"));
//   live->closeChannel();                                              // once; later calls do nothing
//
// Output is read as it arrives, cut into lines across chunks (and across UTF-8 characters), each
// line read as a frame line; lines that are no frame are skipped, an unfinished line over 4 MiB is
// dropped. Standard error is read and dropped. The frames are the remote terminal's bytes: this
// class hands them on and never acts on them. UI thread only.

#include "services/kelpo/kelpo_protocol.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SshChannel;
class SshClient;

class KelpoLiveChannel : public QObject {
    Q_OBJECT
public:
    // Starts the control command of the pane; throws SshError when the channel cannot be opened.
    static QCoro::Task<std::unique_ptr<KelpoLiveChannel>> open(std::shared_ptr<SshClient> client, QString paneId);

    explicit KelpoLiveChannel(std::unique_ptr<SshChannel> channel, QObject *parent = nullptr);
    ~KelpoLiveChannel() override;

    // Writes the line and its "\n" in one write; nothing once the channel is closed or finished.
    void sendControl(const QString &line);
    // Closes the channel the first time; later calls do nothing.
    void closeChannel();
    bool isClosed() const { return m_closed; }
    // How often the channel was really closed from here (0 or 1).
    int channelCloses() const { return m_closes; }
    const KelpoFrameReader &reader() const { return m_reader; }

Q_SIGNALS:
    void frame(const QByteArray &bytes);
    // The tool ended the live session ("terminal.closed").
    void streamClosed();
    // The channel broke (the connection dropped).
    void failed(const QString &why);
    // The output ended (after the last event).
    void ended();

private:
    void drain();

    std::unique_ptr<SshChannel> m_channel;
    KelpoFrameReader m_reader;
    bool m_closed = false;
    bool m_ended = false;
    int m_closes = 0;
};

}  // namespace qo
