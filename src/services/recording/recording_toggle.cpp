#include "services/recording/recording_toggle.h"

#include "services/session/ssh_session.h"
#include "services/storage/journal_recorder.h"
#include "utils/journal/journal_texts.h"

#include <QCoroTask>

namespace qo {

QCoro::Task<std::optional<QString>> toggleRecording(JournalRecorder &journal, std::function<void()> listener,
                                                    SessionRecorders &recorders, std::shared_ptr<SSHSession> session,
                                                    Clock &clock, std::function<void(const QString &)> onWriteFailure) {
    const QString connectionId = session->connection.id;
    RecorderSlot &slot = recorders[session->id];
    // Held here: the owner's map may change while this waits.
    const std::shared_ptr<SessionRecorder> current = slot.recorder;

    if (!current || !current->isRunning()) {
        if (current) {
            slot.listener.cancel();
            slot.failureListener.cancel();
            co_await current->dispose();
        }
        auto recorder = std::make_shared<SessionRecorder>(session, clock);
        Subscription listening = recorder->bytesWritten().subscribe([listener](const qint64 &) { listener(); });
        Subscription hearingFailure =
            recorder->writeFailure().subscribe([listener, onWriteFailure](const std::optional<QString> &why) {
                if (!why) return;
                if (onWriteFailure) onWriteFailure(*why);
                listener();
            });
        recorders[session->id] = RecorderSlot{recorder, std::move(listening), std::move(hearingFailure)};
        const QString file = co_await recorder->start();
        const JournalPayload payload = recordingJournalPayload(file);
        co_await journal.record(JournalKind::recordingStart, payload.text, connectionId, payload.meta);
        co_return std::nullopt;
    }

    slot.listener.cancel();
    slot.failureListener.cancel();
    const qint64 bytes = current->bytesWritten().value();
    const std::optional<QString> file = co_await current->stop();
    if (file) {
        const JournalPayload payload = recordingJournalPayload(*file, bytes);
        co_await journal.record(JournalKind::recordingStop, payload.text, connectionId, payload.meta);
    }
    co_return file;
}

}  // namespace qo
