#pragma once

// Fakes for the monitor controller: a channel function whose streams the test feeds, an OS probe
// with a chosen answer, and a retry delay that records what it was asked for and waits on a fake
// clock.

#include "services/monitor/monitor_controller.h"
#include "services/monitor/text_stream.h"

#include "support/fake_clock.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

namespace qo::test {

struct FakeChannels {
    std::vector<QString> commands;
    std::vector<std::shared_ptr<TextStreamSource>> streams;
    // Thrown by the next run calls instead of opening, when set.
    std::exception_ptr openFailure;

    ChannelFunction function() {
        return [this](QString command) -> QCoro::Task<TextStreamPtr> {
            commands.push_back(command);
            if (openFailure) std::rethrow_exception(openFailure);
            auto stream = TextStreamSource::create();
            streams.push_back(stream);
            co_return stream;
        };
    }
    std::shared_ptr<TextStreamSource> last() const { return streams.empty() ? nullptr : streams.back(); }
};

struct FakeProbe {
    RemoteOs answer = RemoteOs::posix;
    int calls = 0;
    MonitorController::DetectOs function() {
        return [this]() -> QCoro::Task<RemoteOs> {
            ++calls;
            co_return answer;
        };
    }
};

struct FakeDelay {
    FakeClock clock;
    std::vector<std::chrono::milliseconds> asked;
    MonitorController::Delay function() {
        return [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            asked.push_back(delay);
            auto sleeping = sleepFor(clock, delay);
            co_await std::move(sleeping);
        };
    }
};

}  // namespace qo::test
