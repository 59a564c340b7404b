#pragma once

// The main() body of benchmarks that show widgets: a QApplication, then Google Benchmark.

#include "support/xvfb_fixture.h"

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace qo::bench {

// Runs the benchmarks in a QApplication drawn off screen unless a display or platform was chosen.
// `setUp` runs once the application exists; `tearDown` runs while it still exists.
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<void()> &setUp = {},
                               const std::function<void()> &tearDown = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (setUp) setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tearDown) tearDown();
    return 0;
}

// The same on a private X server, so that widgets are shown and painted as on a desktop (off screen
// when no X server starts).
inline int runWidgetBenchmarksOnPrivateX(int argc, char **argv, const std::function<void()> &tearDown = {}) {
    auto display = std::make_unique<qo::test::XvfbFixture>(QStringLiteral("1280x1024x24"));
    if (display->isRunning()) {
        qputenv("DISPLAY", display->display().toUtf8());
        qunsetenv("QT_QPA_PLATFORM");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (tearDown) tearDown();
    }
    display.reset();
    return 0;
}

}  // namespace qo::bench
