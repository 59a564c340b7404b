#include "widgets/local_terminal/local_terminal_settings_section.h"

#include "l10n/locale_controller.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "support/run_task.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace qo {
namespace {

using C = LocalShellChoice;

class FixedResolver final : public ShellResolver {
public:
    explicit FixedResolver(QList<C> offered) : m_offered(std::move(offered)) {}
    ResolvedShell resolve(C choice) const override { return {QStringLiteral("/bin/sh"), {}, choice}; }
    QList<C> available() const override { return m_offered; }

private:
    QList<C> m_offered;
};

// A launcher over an in-memory meta table, whose machine offers `offered` (changeable at any time).
struct Rig {
    LocaleController locale;
    QHash<QString, QString> meta;
    QList<C> offered;
    int probes = 0;
    LocalTerminalLauncher launcher{LocalTerminalPrefs(
                                       [this](const QString &key) -> std::optional<QString> {
                                           if (!meta.contains(key)) return std::nullopt;
                                           return meta.value(key);
                                       },
                                       [this](QString key, QString text) -> QCoro::Task<void> {
                                           meta.insert(key, text);
                                           co_return;
                                       }),
                                   [](QObject *, SSHConnection) -> QCoro::Task<std::shared_ptr<SSHSession>> {
                                       co_return std::shared_ptr<SSHSession>();
                                   },
                                   {.shellResolver = [this] {
                                       ++probes;
                                       return std::make_unique<FixedResolver>(offered);
                                   }}};

    Rig() {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
    }
};

QStringList items(QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

TEST(LocalTerminalSettingsSectionTest, ListsTheOfferedShellsAndSelectsTheStoredOne) {
    Rig rig;
    rig.offered = {C::automatic, C::pwsh, C::windowsPowerShell, C::cmd, C::wsl, C::bash, C::sh};
    rig.meta.insert(QStringLiteral("local_terminal_shell"), QStringLiteral("cmd"));
    LocalTerminalSettingsSection section(rig.launcher);
    EXPECT_EQ(section.findChild<QLabel *>(QStringLiteral("heading"))->text(), QStringLiteral("Local terminal"));
    QComboBox *box = section.findChild<QComboBox *>(QStringLiteral("local-terminal-shell"));
    ASSERT_EQ(box, section.shellDropdown());
    EXPECT_EQ(items(box), (QStringList{QStringLiteral("Automatic"), QStringLiteral("PowerShell 7"),
                                       QStringLiteral("Windows PowerShell"), QStringLiteral("Command Prompt (CMD)"),
                                       QStringLiteral("WSL"), QStringLiteral("bash"), QStringLiteral("sh")}));
    EXPECT_EQ(box->currentText(), QStringLiteral("Command Prompt (CMD)"));
}

TEST(LocalTerminalSettingsSectionTest, AStoredShellNoLongerOfferedShowsAutomaticAndStaysStored) {
    Rig rig;
    rig.offered = {C::automatic, C::bash, C::sh};
    rig.meta.insert(QStringLiteral("local_terminal_shell"), QStringLiteral("pwsh"));
    LocalTerminalSettingsSection section(rig.launcher);
    EXPECT_EQ(section.shellDropdown()->currentText(), QStringLiteral("Automatic"));
    EXPECT_EQ(rig.meta.value(QStringLiteral("local_terminal_shell")), QStringLiteral("pwsh"));
}

TEST(LocalTerminalSettingsSectionTest, PickingStoresTheChoiceAndProbesTheShellsAgain) {
    Rig rig;
    rig.offered = {C::automatic, C::bash, C::sh};
    LocalTerminalSettingsSection section(rig.launcher);
    section.show();
    EXPECT_EQ(rig.probes, 1);
    // PowerShell 7 was installed meanwhile: the rebuilt section offers it.
    rig.offered = {C::automatic, C::bash, C::sh, C::pwsh};

    QComboBox *box = section.shellDropdown();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);  // automatic -> bash
    EXPECT_EQ(rig.meta.value(QStringLiteral("local_terminal_shell")), QStringLiteral("bash"));
    EXPECT_TRUE(test::waitUntil([&] { return rig.probes == 2; }));
    EXPECT_EQ(items(box).last(), QStringLiteral("PowerShell 7"));
    EXPECT_EQ(box->currentText(), QStringLiteral("bash"));
}

}  // namespace
}  // namespace qo
