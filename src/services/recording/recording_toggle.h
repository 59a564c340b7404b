#pragma once

#include "core/observable.h"
#include "services/recording/session_recorder.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class JournalRecorder;
class SSHSession;

// A session's recorder in the map its owner keeps, with the owner's listener on its byte count.
struct RecorderSlot {
    std::shared_ptr<SessionRecorder> recorder;
    Subscription listener;
    // The owner's listener on a recording that stopped because its file could not be written.
    Subscription failureListener;
};

// Session id → the recorder of its current or last recording. The owner (the terminal screen) keeps
// the map; a stopped recorder stays until the session's next toggle replaces it.
using SessionRecorders = std::map<QString, RecorderSlot>;

// Starts the session's recording, or stops it when one runs. Starting replaces a stopped recorder
// by a new one, puts the listener on its byte count and journals recordingStart; it returns nothing.
// Stopping takes the listener off, stops and journals recordingStop with the byte count; it returns
// the file. A failed start leaves the new recorder in the map, not running, journals nothing and
// throws RecordingError. `onWriteFailure` hears why a recording stopped by itself (a full disk).
QCoro::Task<std::optional<QString>> toggleRecording(JournalRecorder &journal, std::function<void()> listener,
                                                    SessionRecorders &recorders, std::shared_ptr<SSHSession> session,
                                                    Clock &clock = Clock::system(),
                                                    std::function<void(const QString &)> onWriteFailure = {});

}  // namespace qo
