#include "services/local_terminal/windows_shell_resolver.h"

#include <gtest/gtest.h>

#include <QSet>

#include <map>

namespace qo {
namespace {

using Env = WindowsShellResolver::Environment;
using C = LocalShellChoice;

const QString kPs = QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
const QString kNoLogo = QStringLiteral("-NoLogo");

WindowsShellResolver resolverWith(Env env, QSet<QString> files, bool wslRegistered = true,
                                  int *registryReads = nullptr) {
    return WindowsShellResolver(
        std::move(env), [files](const QString &path) { return files.contains(path); },
        [wslRegistered, registryReads] {
            if (registryReads) ++*registryReads;
            return wslRegistered;
        });
}

TEST(WindowsShellResolverTest, ResolvesEachChoiceWithItsFallBacks) {
    const QString pwsh = QStringLiteral("D:\\Tools\\PS\\pwsh.exe");
    const QString wsl = QStringLiteral("C:\\Windows\\System32\\wsl.exe");
    const Env env{{QStringLiteral("PATH"), QStringLiteral("D:\\Tools\\PS\\")}};
    const struct {
        const char *name;
        QSet<QString> files;
        bool wslRegistered;
        C choice;
        ResolvedShell expected;
    } cases[] = {
        {"auto with pwsh", {pwsh}, true, C::automatic, {pwsh, {kNoLogo}, C::pwsh}},
        {"auto without pwsh", {}, true, C::automatic, {kPs, {kNoLogo}, C::windowsPowerShell}},
        {"pwsh missing", {}, true, C::pwsh, {kPs, {kNoLogo}, C::windowsPowerShell}},
        {"windows powershell", {pwsh}, true, C::windowsPowerShell, {kPs, {kNoLogo}, C::windowsPowerShell}},
        {"cmd", {}, true, C::cmd, {QStringLiteral("C:\\Windows\\System32\\cmd.exe"), {}, C::cmd}},
        {"wsl", {wsl}, true, C::wsl, {wsl, {}, C::wsl}},
        {"wsl without a distribution", {wsl, pwsh}, false, C::wsl, {pwsh, {kNoLogo}, C::pwsh}},
        {"wsl without wsl.exe", {}, true, C::wsl, {kPs, {kNoLogo}, C::windowsPowerShell}},
        {"a Linux choice", {}, true, C::bash, {kPs, {kNoLogo}, C::windowsPowerShell}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(resolverWith(env, c.files, c.wslRegistered).resolve(c.choice), c.expected) << c.name;
    }
}

TEST(WindowsShellResolverTest, FindsPwshOnPathBeforeProgramFiles) {
    const QString programFilesPwsh = QStringLiteral("E:\\Apps\\PowerShell\\7\\pwsh.exe");
    const struct {
        QString path;
        QSet<QString> files;
        std::optional<QString> expected;
    } cases[] = {
        // Blanks around an entry and trailing backslashes do not hide the folder; empty entries are skipped.
        {QStringLiteral(";  C:\\A\\\\ ;;C:\\B"),
         {QStringLiteral("C:\\A\\pwsh.exe"), QStringLiteral("C:\\B\\pwsh.exe")},
         QStringLiteral("C:\\A\\pwsh.exe")},
        {QStringLiteral("C:\\A;C:\\B"),
         {QStringLiteral("C:\\B\\pwsh.exe"), programFilesPwsh},
         QStringLiteral("C:\\B\\pwsh.exe")},
        {QStringLiteral("C:\\A"), {programFilesPwsh}, programFilesPwsh},
        {QStringLiteral("\\;\\\\"), {QStringLiteral("\\pwsh.exe")}, std::nullopt},
        {QString(), {}, std::nullopt},
    };
    for (const auto &c : cases) {
        const Env env{{QStringLiteral("Path"), c.path}, {QStringLiteral("PROGRAMFILES"), QStringLiteral("E:\\Apps")}};
        EXPECT_EQ(resolverWith(env, c.files).pwshPath(), c.expected) << c.path.toStdString();
    }
    EXPECT_EQ(resolverWith({}, {QStringLiteral("C:\\Program Files\\PowerShell\\7\\pwsh.exe")}).pwshPath(),
              QStringLiteral("C:\\Program Files\\PowerShell\\7\\pwsh.exe"));
}

TEST(WindowsShellResolverTest, ReadsTheSystemFoldersUnderEitherSpelling) {
    const struct {
        Env env;
        QString cmd;
        QString windowsPowerShell;
    } cases[] = {
        {{}, QStringLiteral("C:\\Windows\\System32\\cmd.exe"), kPs},
        {{{QStringLiteral("SYSTEMROOT"), QStringLiteral("D:\\Win")}},
         QStringLiteral("D:\\Win\\System32\\cmd.exe"),
         QStringLiteral("D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe")},
        {{{QStringLiteral("SystemRoot"), QStringLiteral("D:\\Win")},
          {QStringLiteral("SYSTEMROOT"), QStringLiteral("X:")},
          {QStringLiteral("COMSPEC"), QStringLiteral("C:\\tcc\\tcc.exe")}},
         QStringLiteral("C:\\tcc\\tcc.exe"),
         QStringLiteral("D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe")},
        {{{QStringLiteral("ComSpec"), QStringLiteral("C:\\a.exe")},
          {QStringLiteral("COMSPEC"), QStringLiteral("C:\\b.exe")}},
         QStringLiteral("C:\\a.exe"),
         kPs},
    };
    for (const auto &c : cases) {
        const auto resolver = resolverWith(c.env, {});
        EXPECT_EQ(resolver.resolve(C::cmd).executable, c.cmd);
        EXPECT_EQ(resolver.windowsPowerShellPath(), c.windowsPowerShell);
    }
}

TEST(WindowsShellResolverTest, OffersPwshAndWslOnlyWhenPresent) {
    const QString wsl = QStringLiteral("C:\\Windows\\System32\\wsl.exe");
    const QString pwsh = QStringLiteral("C:\\Program Files\\PowerShell\\7\\pwsh.exe");
    EXPECT_EQ(resolverWith({}, {}).available(), (QList<C>{C::automatic, C::windowsPowerShell, C::cmd}));
    EXPECT_EQ(resolverWith({}, {pwsh, wsl}).available(),
              (QList<C>{C::automatic, C::pwsh, C::windowsPowerShell, C::cmd, C::wsl}));
    EXPECT_EQ(resolverWith({}, {wsl}, false).available(), (QList<C>{C::automatic, C::windowsPowerShell, C::cmd}));

    // The registry is only read when wsl.exe exists.
    int reads = 0;
    EXPECT_FALSE(resolverWith({}, {}, true, &reads).hasWsl());
    EXPECT_EQ(reads, 0);
}

TEST(WslDetectionTest, DistributionKeysAreBracedGuids) {
    const struct {
        QString name;
        bool distro;
    } cases[] = {
        {QStringLiteral("{12345678-9abc-DEF0-1234-56789abcdef0}"), true},
        {QStringLiteral("12345678-9abc-def0-1234-56789abcdef0"), false},
        {QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}x"), false},
        {QStringLiteral(" {12345678-9abc-def0-1234-56789abcdef0}"), false},
        {QStringLiteral("{12345678-9abc-def0-1234-56789abcdefg}"), false},
        {QStringLiteral("{1234567-9abc-def0-1234-56789abcdef0}"), false},
        {QStringLiteral("AppxInstallerCache"), false},
        {QString(), false},
    };
    for (const auto &c : cases) EXPECT_EQ(isWslDistroKeyName(c.name), c.distro) << c.name.toStdString();

    const QString distro = QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}");
    EXPECT_TRUE(hasWslDistroWith([&] { return std::optional<QStringList>(QStringList{QStringLiteral("x"), distro}); }));
    EXPECT_FALSE(hasWslDistroWith([] { return std::optional<QStringList>(QStringList{QStringLiteral("x")}); }));
    EXPECT_FALSE(hasWslDistroWith([] { return std::optional<QStringList>(); }));
    EXPECT_FALSE(hasWslDistroWith([]() -> std::optional<QStringList> { throw std::runtime_error("boom"); }));
    // This build has no registry.
    EXPECT_FALSE(hasRegisteredWslDistro());
}

// A registry in memory: which root forms it accepts, the subkeys of the Lxss key, and failures.
struct FakeRegistry {
    QSet<quint64> acceptedRoots;
    std::optional<QStringList> subkeys;  // nothing: the key does not exist
    std::map<quint32, qint32> failAt;    // index -> status
    quint32 overlongAt = ~0U;
    QList<quint64> opened;
    int closed = 0;

    HkcuRegistryApi api() {
        return {
            [this](quint64 root, const QString &path, quint32 options, quint32 access, quint64 *key) -> qint32 {
                EXPECT_EQ(path, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Lxss"));
                EXPECT_EQ(options, 0U);
                EXPECT_EQ(access, 0x20019U);
                opened << root;
                if (!acceptedRoots.contains(root)) return 6;
                if (!subkeys) return 2;
                *key = 42;
                return 0;
            },
            [this](quint64 key, quint32 index, char16_t *name, quint32 *length) -> qint32 {
                EXPECT_EQ(key, 42U);
                EXPECT_EQ(*length, 256U);
                if (failAt.contains(index)) return failAt[index];
                if (index == overlongAt) {
                    *length = 257;
                    return 0;
                }
                if (index >= static_cast<quint32>(subkeys->size())) return 259;
                const QString s = subkeys->at(index);
                std::copy(s.utf16(), s.utf16() + s.size(), name);
                *length = static_cast<quint32>(s.size());
                return 0;
            },
            [this](quint64) { ++closed; },
        };
    }
};

TEST(WslDetectionTest, ReadsTheLxssSubkeysUnderEitherFormOfTheUserRoot) {
    const quint64 root32 = 0x80000001ULL;
    const quint64 root64 = 0xFFFFFFFF80000001ULL;
    const QStringList names{QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}"), QStringLiteral("Other")};
    const struct {
        const char *name;
        QSet<quint64> roots;
        std::optional<QStringList> subkeys;
        std::map<quint32, qint32> failAt;
        quint32 overlongAt;
        std::optional<QStringList> expected;
        QList<quint64> opened;
        int closed;
    } cases[] = {
        {"first form", {root32}, names, {}, ~0U, names, {root32}, 1},
        {"second form", {root64}, names, {}, ~0U, names, {root32, root64}, 1},
        {"neither form", {}, names, {}, ~0U, std::nullopt, {root32, root64}, 0},
        {"no such key", {root32}, std::nullopt, {}, ~0U, QStringList(), {root32}, 0},
        {"failing enumeration", {root32}, names, {{1, 5}}, ~0U, std::nullopt, {root32}, 1},
        {"overlong name", {root32}, names, {}, 0, std::nullopt, {root32}, 1},
    };
    for (const auto &c : cases) {
        FakeRegistry registry;
        registry.acceptedRoots = c.roots;
        registry.subkeys = c.subkeys;
        registry.failAt = c.failAt;
        registry.overlongAt = c.overlongAt;
        EXPECT_EQ(readLxssSubkeyNames(registry.api()), c.expected) << c.name;
        EXPECT_EQ(registry.opened, c.opened) << c.name;
        EXPECT_EQ(registry.closed, c.closed) << c.name;
    }
}

TEST(WslDetectionTest, StopsAfter1024Subkeys) {
    FakeRegistry registry;
    registry.acceptedRoots = {0x80000001ULL};
    registry.subkeys = QStringList();
    for (int i = 0; i < 1100; ++i) registry.subkeys->append(QString::number(i));
    EXPECT_EQ(readLxssSubkeyNames(registry.api())->size(), 1024);
}

}  // namespace
}  // namespace qo
