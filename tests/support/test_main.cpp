// The main() of every test binary: a Qt application object first, then GoogleTest.
#ifdef QO_TEST_GUI
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

void setDefault(const char *name, const QByteArray &value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}

}  // namespace

int main(int argc, char **argv) {
    setDefault("QO_BIN_DIR", QO_BIN_DIR);
    setDefault("QO_SOURCE_DIR", QO_SOURCE_DIR);
    // Programs the tests start (the app, test helpers) are sanitized too and read these.
    setDefault("LSAN_OPTIONS", QByteArray("suppressions=") + QO_SUPPORT_DIR "/lsan.supp:print_suppressions=0");
    setDefault("UBSAN_OPTIONS",
               QByteArray("print_stacktrace=1:halt_on_error=1:suppressions=") + QO_SUPPORT_DIR "/ubsan.supp");
    setDefault("ASAN_OPTIONS", "detect_stack_use_after_return=0");
#ifdef QO_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    ::testing::InitGoogleMock(&argc, argv);
    App app(argc, argv);
    return RUN_ALL_TESTS();
}
