#include "services/local_terminal/linux_shell_resolver.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>

namespace qo {
namespace {

using C = LocalShellChoice;

LinuxShellResolver resolverWith(QSet<QString> programs, QString loginShell,
                                QString path = QStringLiteral("/usr/local/bin:/usr/bin:/bin")) {
    return LinuxShellResolver(
        {{QStringLiteral("PATH"), path}}, [programs](const QString &p) { return programs.contains(p); },
        std::move(loginShell));
}

TEST(LinuxShellResolverTest, ResolvesEachChoiceWithItsFallBacks) {
    const QString zsh = QStringLiteral("/usr/bin/zsh");
    const QString bash = QStringLiteral("/usr/bin/bash");
    const QString pwsh = QStringLiteral("/usr/local/bin/pwsh");
    const QString sh = QStringLiteral("/bin/sh");
    const struct {
        const char *name;
        QSet<QString> programs;
        QString loginShell;
        C choice;
        ResolvedShell expected;
    } cases[] = {
        {"auto is the login shell", {zsh, bash}, zsh, C::automatic, {zsh, {}, C::automatic}},
        {"auto names a known login shell", {bash}, bash, C::automatic, {bash, {}, C::bash}},
        {"a login shell that is gone", {bash}, zsh, C::automatic, {sh, {}, C::sh}},
        {"an account without a shell", {bash}, QStringLiteral("/usr/sbin/nologin"), C::automatic, {sh, {}, C::sh}},
        {"bash", {zsh, bash}, zsh, C::bash, {bash, {}, C::bash}},
        {"bash missing", {zsh}, zsh, C::bash, {zsh, {}, C::automatic}},
        {"sh", {zsh}, zsh, C::sh, {sh, {}, C::sh}},
        {"pwsh", {zsh, pwsh}, zsh, C::pwsh, {pwsh, {QStringLiteral("-NoLogo")}, C::pwsh}},
        {"pwsh missing", {zsh}, zsh, C::pwsh, {zsh, {}, C::automatic}},
        {"a Windows choice", {zsh, pwsh}, zsh, C::wsl, {zsh, {}, C::automatic}},
        {"another Windows choice", {zsh}, zsh, C::cmd, {zsh, {}, C::automatic}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(resolverWith(c.programs, c.loginShell).resolve(c.choice), c.expected) << c.name;
    }
}

TEST(LinuxShellResolverTest, SearchesOnlyAbsolutePathEntries) {
    // An empty or relative entry would run a program from the current folder.
    EXPECT_EQ(
        resolverWith({QStringLiteral("/bash"), QStringLiteral("bin/bash")}, {}, QStringLiteral(":bin:/")).bashPath(),
        QStringLiteral("/bash"));
    EXPECT_EQ(
        resolverWith({QStringLiteral("bin/bash"), QStringLiteral("/bash")}, {}, QStringLiteral("::bin")).bashPath(),
        std::nullopt);
    EXPECT_EQ(resolverWith({QStringLiteral("/opt/ps/pwsh")}, {}, QStringLiteral(" /opt/ps// :/bin")).pwshPath(),
              QStringLiteral("/opt/ps/pwsh"));
}

TEST(LinuxShellResolverTest, OffersBashShAndPwshWhenOnPath) {
    const QString bash = QStringLiteral("/usr/bin/bash");
    EXPECT_EQ(resolverWith({bash}, bash).available(), (QList<C>{C::automatic, C::bash, C::sh}));
    EXPECT_EQ(resolverWith({bash, QStringLiteral("/usr/local/bin/pwsh")}, bash).available(),
              (QList<C>{C::automatic, C::bash, C::sh, C::pwsh}));
    EXPECT_EQ(resolverWith({}, {}).available(), (QList<C>{C::automatic, C::sh}));
}

TEST(LinuxShellResolverTest, TheMachinesResolverStartsARealShell) {
    const auto resolver = platformShellResolver();
    const ResolvedShell shell = resolver->resolve(C::automatic);
    EXPECT_TRUE(QFileInfo(shell.executable).isExecutable()) << shell.toString().toStdString();
    EXPECT_TRUE(resolver->available().contains(C::bash));
    EXPECT_TRUE(QFileInfo(resolver->resolve(C::bash).executable).isExecutable());
}

TEST(ResolvedShellTest, TextFormForLogs) {
    EXPECT_EQ((ResolvedShell{QStringLiteral("C:\\pwsh.exe"), {QStringLiteral("-NoLogo")}, C::pwsh}).toString(),
              QStringLiteral("ResolvedShell(C:\\pwsh.exe [-NoLogo], pwsh)"));
}

}  // namespace
}  // namespace qo
