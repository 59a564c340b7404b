#include "services/local_terminal/local_shell_connection.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

// A backend whose output and exit the test hands over itself.
class ScriptedBackend final : public PtyBackend {
public:
    void write(QByteArrayView bytes) override { written += bytes.toByteArray(); }
    void resize(int columns, int rows) override { sizes << columns << rows; }
    void kill() override { killed = true; }
    void push(const QByteArray &chunk) { deliverOutput(chunk); }
    void exit(int code) {
        noteOutputEnded();
        noteChildExit(code);
        finishIfDone();
    }
    void releaseResources() override {}

    QByteArray written;
    QList<int> sizes;
    bool killed = false;
};

TEST(LocalShellConnectionTest, DecodesSplitUtf8AndFlushesBeforeTheExit) {
    auto backend = std::make_shared<ScriptedBackend>();
    auto connection = std::make_shared<LocalShellConnection>(backend);
    QStringList seen;
    connection->start([&](const QString &text) { seen << text; },
                      [&](int code) { seen << QStringLiteral("exit %1").arg(code); });
    backend->push("caf\xc3");
    backend->push("\xa9 \xff ok \xe2\x82");
    backend->exit(2);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("caf"), QStringLiteral("\u00e9 \ufffd ok "),
                                 QStringLiteral("\ufffd\ufffd"), QStringLiteral("exit 2")}));
}

TEST(LocalShellConnectionTest, SendsTypedTextAsUtf8AndPassesSizesAndKill) {
    auto backend = std::make_shared<ScriptedBackend>();
    auto connection = std::make_shared<LocalShellConnection>(backend);
    connection->writeInput(QStringLiteral("\u00e9\u20ac\r"));
    connection->resize(120, 40);
    connection->kill();
    EXPECT_EQ(backend->written, "\xc3\xa9\xe2\x82\xac\r");
    EXPECT_EQ(backend->sizes, (QList<int>{120, 40}));
    EXPECT_TRUE(backend->killed);
}

}  // namespace
}  // namespace qo
