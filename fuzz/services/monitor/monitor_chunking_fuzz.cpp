// The collector's output reaches the monitor controller in chunks cut wherever the network cut them.
// Cutting the same text differently must give the same samples: the input's first bytes choose the
// cut points, the rest is the output, fed once whole and once in pieces.
#include "services/monitor/monitor_controller.h"

#include <QCoroTask>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace qo;

struct Run {
    std::shared_ptr<TextStreamSource> stream;
    std::unique_ptr<MonitorController> controller;
};

Run startController() {
    Run run;
    auto opened = std::make_shared<std::shared_ptr<TextStreamSource>>();
    ChannelFunction channel = [opened](QString) -> QCoro::Task<TextStreamPtr> {
        *opened = TextStreamSource::create();
        // QCoro moves from an lvalue handed to co_return: hand it a copy.
        qo::TextStreamPtr stream = *opened;
        co_return stream;
    };
    MonitorController::DetectOs probe = []() -> QCoro::Task<RemoteOs> { co_return RemoteOs::posix; };
    run.controller = std::make_unique<MonitorController>(channel, probe);
    // Every step of the start completes at once here: the probe and the channel are ready.
    auto starting = run.controller->start(2);
    (void)starting;
    run.stream = *opened;
    if (!run.stream) std::abort();
    return run;
}

// The figures that do not depend on the wall clock between blocks (rates, uptimes and Windows
// process shares do).
bool sameFigures(const HostMetrics &a, const HostMetrics &b) {
    if (a.cpuPercent != b.cpuPercent || a.perCorePercent != b.perCorePercent) return false;
    if (a.memTotalKb != b.memTotalKb || a.memUsedKb != b.memUsedKb) return false;
    if (a.swapTotalKb != b.swapTotalKb || a.swapUsedKb != b.swapUsedKb) return false;
    if (a.diskTotalKb != b.diskTotalKb || a.diskUsedKb != b.diskUsedKb) return false;
    if (a.load1 != b.load1 || a.cpuCount != b.cpuCount || a.tcpEstablished != b.tcpEstablished) return false;
    if (a.batteryPercent != b.batteryPercent || a.temperatureC != b.temperatureC || a.users != b.users) return false;
    // Windows process shares are averaged up to "now", so only their number is compared.
    return a.processes.size() == b.processes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > 100'000) return 0;
    const size_t cuts = data[0] % 16;
    if (size < 1 + cuts) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1 + cuts),
                                           static_cast<qsizetype>(size - 1 - cuts));

    Run whole = startController();
    whole.stream->add(text);

    Run pieces = startController();
    qsizetype at = 0;
    for (size_t i = 0; i < cuts && at < text.size(); ++i) {
        const qsizetype length = std::min<qsizetype>(text.size() - at, data[1 + i]);
        pieces.stream->add(text.mid(at, length));
        at += length;
    }
    pieces.stream->add(text.mid(at));

    const QList<HostSample> a = whole.controller->series().samples();
    const QList<HostSample> b = pieces.controller->series().samples();
    if (a.size() != b.size()) std::abort();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameFigures(*a[i], *b[i])) std::abort();
    }
    if (whole.controller->bufferedCharacters() != pieces.controller->bufferedCharacters()) std::abort();
    return 0;
}
