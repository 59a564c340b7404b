#pragma once

// A session's output as a recorder listens to it, driven by the test.

#include "services/recording/session_recorder.h"

namespace qo::test {

struct FakeOutput {
    std::function<void(const QString &)> onData;
    std::function<void()> onEnd;
    int listening = 0;

    SessionRecorder::Source source(const QString &name = QStringLiteral("web prod"),
                                   const QString &host = QStringLiteral("10.0.0.5")) {
        return {name, host, [this](auto data, auto end) {
                    ++listening;
                    onData = std::move(data);
                    onEnd = std::move(end);
                    return std::function<void()>([this] { --listening; });
                }};
    }
    void emit(const QString &text) {
        if (listening > 0) onData(text);
    }
};

}  // namespace qo::test
