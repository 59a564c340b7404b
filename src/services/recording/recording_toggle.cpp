#include "services/recording/recording_toggle.h"

#include "services/storage/journal_recorder.h"
#include "utils/journal/journal_texts.h"

#include <QCoroTask>

namespace qo {

QCoro::Task<std::optional<QString>> toggleRecording(JournalRecorder &journal, std::function<void()> listener,
                                                    SessionRecorders &recorders, QString sessionId,
                                                    QString connectionId, SessionRecorder::Source source,
                                                    Clock &clock) {
    const auto found = recorders.find(sessionId);
    // Copies: the owner's map may change while this waits.
    const RecorderSlot current = found == recorders.end() ? RecorderSlot{} : found->second;

    if (!current.recorder || !current.recorder->isRunning()) {
        if (current.recorder) {
            current.recorder->removeBytesWrittenListener(current.listenerId);
            co_await current.recorder->dispose();
        }
        auto recorder = std::make_shared<SessionRecorder>(std::move(source), clock);
        const int listenerId = recorder->addBytesWrittenListener(std::move(listener));
        recorders[sessionId] = RecorderSlot{recorder, listenerId};
        const QString file = co_await recorder->start();
        const JournalPayload payload = recordingJournalPayload(file);
        co_await journal.record(JournalKind::recordingStart, payload.text, connectionId, payload.meta);
        co_return std::nullopt;
    }

    current.recorder->removeBytesWrittenListener(current.listenerId);
    const qint64 bytes = current.recorder->bytesWritten();
    const std::optional<QString> file = co_await current.recorder->stop();
    if (file) {
        const JournalPayload payload = recordingJournalPayload(*file, bytes);
        co_await journal.record(JournalKind::recordingStop, payload.text, connectionId, payload.meta);
    }
    co_return file;
}

}  // namespace qo
