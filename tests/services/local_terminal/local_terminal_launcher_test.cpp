#include "services/local_terminal/local_terminal_launcher.h"

#include "l10n/locale_controller.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

LocalTerminalPrefs memoryPrefs() {
    return LocalTerminalPrefs([](const QString &) { return std::optional<QString>(); },
                              [](QString, QString) -> QCoro::Task<void> { co_return; });
}

TEST(LocalTerminalLauncherTest, OpensThePseudoConnectionOfThisMachine) {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    std::optional<SSHConnection> opened;
    QObject context;
    QObject *openedFrom = nullptr;
    LocalTerminalLauncher launcher(
        memoryPrefs(),
        [&](QObject *from, SSHConnection connection) -> QCoro::Task<std::shared_ptr<SSHSession>> {
            openedFrom = from;
            opened = connection;
            co_return std::shared_ptr<SSHSession>();
        },
        {.username = [] { return QStringLiteral("alice"); }});
    test::runTask(launcher.launch(&context));
    ASSERT_TRUE(opened);
    EXPECT_EQ(openedFrom, &context);
    SSHConnection expected;
    expected.id = QStringLiteral("local-windows");
    expected.name = QStringLiteral("Local terminal");
    expected.host = QStringLiteral("localhost");
    expected.port = 0;
    expected.username = QStringLiteral("alice");
    expected.protocol = ConnectionProtocol::local;
    EXPECT_EQ(*opened, expected);
    EXPECT_TRUE(isLocalMachineConnection(*opened));
}

TEST(LocalTerminalLauncherTest, TakesTheUserNameFromTheEnvironment) {
    const struct {
        const char *username;
        const char *user;
        QString expected;
    } cases[] = {
        {"win-name", "linux-name", QStringLiteral("win-name")},
        {nullptr, "linux-name", QStringLiteral("linux-name")},
        {nullptr, nullptr, QString()},
    };
    for (const auto &c : cases) {
        c.username ? qputenv("USERNAME", c.username) : qunsetenv("USERNAME");
        c.user ? qputenv("USER", c.user) : qunsetenv("USER");
        LocalTerminalLauncher launcher(memoryPrefs(), {});
        const SSHConnection connection = launcher.localConnection(QStringLiteral("Local terminal"));
        EXPECT_EQ(connection.username, c.expected);
        EXPECT_FALSE(connection.username.isNull());
    }
}

TEST(LocalTerminalLauncherTest, IsAvailableOnLinuxWithTheMachinesShells) {
    LocalTerminalLauncher launcher(memoryPrefs(), {});
    EXPECT_TRUE(launcher.isAvailable());
    EXPECT_TRUE(launcher.shellResolver()->available().contains(LocalShellChoice::sh));

    LocalTerminalLauncher unavailable(memoryPrefs(), {}, {.available = [] { return false; }});
    EXPECT_FALSE(unavailable.isAvailable());
}

}  // namespace
}  // namespace qo
