#include "services/kelpo/kelpo_live_channel.h"

#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"

#include <QCoroTask>

namespace qo {

QCoro::Task<std::unique_ptr<KelpoLiveChannel>> KelpoLiveChannel::open(std::shared_ptr<SshClient> client,
                                                                      QString paneId) {
    if (!client) throw SshError(SshErrorKind::disconnected, QStringLiteral("no connection"));
    auto opening = client->openExec(KelpoCommands::control(paneId));
    std::unique_ptr<SshChannel> channel = co_await std::move(opening);
    co_return std::make_unique<KelpoLiveChannel>(std::move(channel));
}

KelpoLiveChannel::KelpoLiveChannel(std::unique_ptr<SshChannel> channel, QObject *parent)
    : QObject(parent), m_channel(std::move(channel)) {
    SshChannel *raw = m_channel.get();
    connect(raw, &SshChannel::readyRead, this, &KelpoLiveChannel::drain);
    connect(raw, &SshChannel::finished, this, &KelpoLiveChannel::drain);
    // What arrived while the channel opened is read once listeners had the chance to connect.
    QMetaObject::invokeMethod(this, &KelpoLiveChannel::drain, Qt::QueuedConnection);
}

KelpoLiveChannel::~KelpoLiveChannel() {
    closeChannel();
    // Never delete the channel from inside one of its own signals.
    if (m_channel) m_channel.release()->deleteLater();
}

void KelpoLiveChannel::sendControl(const QString &line) {
    if (m_closed || !m_channel || m_channel->isFinished()) return;
    m_channel->write((line + QLatin1Char('\n')).toUtf8());
}

void KelpoLiveChannel::closeChannel() {
    if (m_closed) return;
    m_closed = true;
    if (m_channel && !m_channel->isFinished()) {
        ++m_closes;
        m_channel->close();
    }
}

void KelpoLiveChannel::drain() {
    if (!m_channel || m_ended) return;
    QPointer<KelpoLiveChannel> self(this);
    m_channel->readAllStderr();
    const QByteArray data = m_channel->readAll();
    if (!data.isEmpty()) {
        for (const KelpoStreamEvent &event : m_reader.feed(data)) {
            if (!self || m_closed) return;
            if (const auto *f = std::get_if<KelpoFrame>(&event)) {
                Q_EMIT frame(f->bytes);
            } else {
                Q_EMIT streamClosed();
            }
        }
    }
    if (!self || !m_channel->isFinished() || m_ended) return;
    m_ended = true;
    if (!m_channel->errorText().isEmpty() && !m_closed) {
        Q_EMIT failed(m_channel->errorText());
        if (!self) return;
    }
    Q_EMIT ended();
}

}  // namespace qo
