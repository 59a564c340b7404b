#include "services/local_terminal/local_terminal_prefs.h"

#include "boxstore/ledra_impl.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/storage/storage_service.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QHash>

namespace qo {
namespace {

using C = LocalShellChoice;

// The meta values as the storage would hold them: text, or a value of another type (no text).
struct Meta {
    QHash<QString, std::optional<QString>> values;
    LocalTerminalPrefs prefs{
        [this](const QString &key) -> std::optional<QString> { return values.value(key); },
        [this](QString key, QString text) -> QCoro::Task<void> {
            values.insert(key, text);
            co_return;
        },
    };
};

TEST(LocalTerminalPrefsTest, ReadsTheStoredNameAndFallsBackToAuto) {
    const struct {
        std::optional<std::optional<QString>> stored;  // outer: present at all; inner: is text
        C expected;
    } cases[] = {
        {std::nullopt, C::automatic},           {std::optional<QString>(), C::automatic},
        {QStringLiteral("cmd"), C::cmd},        {QStringLiteral("windowsPowerShell"), C::windowsPowerShell},
        {QStringLiteral("bash"), C::bash},      {QStringLiteral("Cmd"), C::automatic},
        {QStringLiteral("fish"), C::automatic},
    };
    for (const auto &c : cases) {
        Meta meta;
        if (c.stored) meta.values.insert(QStringLiteral("local_terminal_shell"), *c.stored);
        EXPECT_EQ(meta.prefs.shell(), c.expected);
    }
}

TEST(LocalTerminalPrefsTest, StoresTheChoiceByName) {
    const struct {
        C choice;
        const char *name;
    } cases[] = {{C::automatic, "auto"}, {C::pwsh, "pwsh"}, {C::windowsPowerShell, "windowsPowerShell"},
                 {C::cmd, "cmd"},        {C::wsl, "wsl"},   {C::bash, "bash"},
                 {C::sh, "sh"}};
    for (const auto &c : cases) {
        Meta meta;
        test::runTask(meta.prefs.setShell(c.choice));
        EXPECT_EQ(meta.values.value(QStringLiteral("local_terminal_shell")), QString::fromLatin1(c.name));
        EXPECT_EQ(meta.prefs.shell(), c.choice);
    }
}

TEST(LocalTerminalPrefsTest, KeepsTheChoiceInTheStoredMetaValues) {
    test::TempHome home;
    auto secrets = std::make_shared<MemorySecretsStore>();
    {
        // A value of another type under the key, as a damaged or foreign data set may hold.
        Ledra().initForApp();
        test::runTask(
            test::runTask(Ledra().openBox(QStringLiteral("meta")))->put(QStringLiteral("local_terminal_shell"), 5));
        StorageService storage(secrets);
        test::runTask(storage.init());
        LocalTerminalPrefs prefs = LocalTerminalPrefs::of(storage);
        EXPECT_EQ(prefs.shell(), C::automatic);
        test::runTask(prefs.setShell(C::wsl));
        EXPECT_EQ(storage.getMeta(QStringLiteral("local_terminal_shell")).toString(), QStringLiteral("wsl"));
    }
    StorageService reopened(secrets);
    test::runTask(reopened.init());
    EXPECT_EQ(LocalTerminalPrefs::of(reopened).shell(), C::wsl);
}

}  // namespace
}  // namespace qo
