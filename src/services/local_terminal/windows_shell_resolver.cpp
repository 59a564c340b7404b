#include "services/local_terminal/windows_shell_resolver.h"

#include <QRegularExpression>

#include <array>

namespace qo {

namespace {

const QString kPowerShellArgument = QStringLiteral("-NoLogo");

}  // namespace

WindowsShellResolver::WindowsShellResolver(Environment environment, std::function<bool(const QString &)> fileExists,
                                           std::function<bool()> wslRegistered)
    : m_environment(std::move(environment)),
      m_fileExists(std::move(fileExists)),
      m_wslRegistered(std::move(wslRegistered)) {}

std::optional<QString> WindowsShellResolver::env(const QString &name, const QString &otherSpelling) const {
    if (const auto it = m_environment.constFind(name); it != m_environment.constEnd()) return *it;
    if (const auto it = m_environment.constFind(otherSpelling); it != m_environment.constEnd()) return *it;
    return std::nullopt;
}

QString WindowsShellResolver::sysRoot() const {
    return env(QStringLiteral("SystemRoot"), QStringLiteral("SYSTEMROOT")).value_or(QStringLiteral("C:\\Windows"));
}

QString WindowsShellResolver::windowsPowerShellPath() const {
    return sysRoot() + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

QString WindowsShellResolver::cmdPath() const {
    return env(QStringLiteral("ComSpec"), QStringLiteral("COMSPEC"))
        .value_or(sysRoot() + QStringLiteral("\\System32\\cmd.exe"));
}

QString WindowsShellResolver::wslPath() const { return sysRoot() + QStringLiteral("\\System32\\wsl.exe"); }

std::optional<QString> WindowsShellResolver::pwshPath() const {
    const QString path = env(QStringLiteral("PATH"), QStringLiteral("Path")).value_or(QString());
    for (const QString &part : path.split(u';')) {
        QString entry = part.trimmed();
        while (entry.endsWith(u'\\')) entry.chop(1);
        if (entry.isEmpty()) continue;
        const QString candidate = entry + QStringLiteral("\\pwsh.exe");
        if (m_fileExists(candidate)) return candidate;
    }
    const QString programFiles = env(QStringLiteral("ProgramFiles"), QStringLiteral("PROGRAMFILES"))
                                     .value_or(QStringLiteral("C:\\Program Files"));
    const QString fallback = programFiles + QStringLiteral("\\PowerShell\\7\\pwsh.exe");
    if (m_fileExists(fallback)) return fallback;
    return std::nullopt;
}

bool WindowsShellResolver::hasWsl() const {
    // The registry is only asked when wsl.exe is there at all.
    return m_fileExists(wslPath()) && m_wslRegistered();
}

ResolvedShell WindowsShellResolver::resolve(LocalShellChoice choice) const {
    switch (choice) {
        case LocalShellChoice::pwsh:
            if (const auto path = pwshPath()) return {*path, {kPowerShellArgument}, LocalShellChoice::pwsh};
            return resolve(LocalShellChoice::automatic);
        case LocalShellChoice::windowsPowerShell:
            return {windowsPowerShellPath(), {kPowerShellArgument}, LocalShellChoice::windowsPowerShell};
        case LocalShellChoice::cmd:
            return {cmdPath(), {}, LocalShellChoice::cmd};
        case LocalShellChoice::wsl:
            // wsl.exe without arguments starts the default distribution.
            if (hasWsl()) return {wslPath(), {}, LocalShellChoice::wsl};
            return resolve(LocalShellChoice::automatic);
        case LocalShellChoice::automatic:
        case LocalShellChoice::bash:
        case LocalShellChoice::sh:
            break;
    }
    if (const auto path = pwshPath()) return {*path, {kPowerShellArgument}, LocalShellChoice::pwsh};
    return {windowsPowerShellPath(), {kPowerShellArgument}, LocalShellChoice::windowsPowerShell};
}

QList<LocalShellChoice> WindowsShellResolver::available() const {
    QList<LocalShellChoice> out{LocalShellChoice::automatic};
    if (pwshPath()) out << LocalShellChoice::pwsh;
    out << LocalShellChoice::windowsPowerShell << LocalShellChoice::cmd;
    if (hasWsl()) out << LocalShellChoice::wsl;
    return out;
}

// ---- WSL detection ----

namespace {

constexpr qint32 kErrorInvalidHandle = 6;
constexpr qint32 kErrorNoMoreItems = 259;
constexpr quint32 kKeyRead = 0x20019;
constexpr quint32 kMaxSubkeys = 1024;
constexpr quint32 kMaxNameLength = 256;

struct EnumRead {
    qint32 status = 0;
    std::optional<QStringList> names;
};

EnumRead enumerateUnder(const HkcuRegistryApi &registry, quint64 root, const QString &path) {
    quint64 key = 0;
    const qint32 opened = registry.openKey(root, path, 0, kKeyRead, &key);
    if (opened == kErrorInvalidHandle) return {kErrorInvalidHandle, std::nullopt};
    // A missing key (or any other refusal) means no names.
    if (opened != 0) return {opened, QStringList()};
    EnumRead result{0, QStringList()};
    for (quint32 index = 0; index < kMaxSubkeys; ++index) {
        std::array<char16_t, kMaxNameLength + 1> buffer{};
        quint32 length = kMaxNameLength;
        const qint32 status = registry.enumKey(key, index, buffer.data(), &length);
        if (status == kErrorNoMoreItems) break;
        if (status != 0 || length > kMaxNameLength) {
            result = {status, std::nullopt};
            break;
        }
        result.names->append(QString::fromUtf16(buffer.data(), length));
    }
    registry.closeKey(key);
    return result;
}

}  // namespace

std::optional<QStringList> readHkcuSubkeyNames(const HkcuRegistryApi &registry, const QString &path) {
    // HKEY_CURRENT_USER as the 32-bit value, then sign-extended: which form the call accepts
    // depends on how the handle type is passed.
    constexpr std::array<quint64, 2> kRoots{0x80000001ULL, static_cast<quint64>(-2147483647LL)};
    try {
        for (quint64 root : kRoots) {
            EnumRead read = enumerateUnder(registry, root, path);
            if (read.status != kErrorInvalidHandle) return read.names;
        }
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<QStringList> readLxssSubkeyNames(const HkcuRegistryApi &registry) {
    return readHkcuSubkeyNames(registry, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Lxss"));
}

bool hasWslDistroWith(const std::function<std::optional<QStringList>()> &readNames) {
    try {
        const std::optional<QStringList> names = readNames();
        if (!names) return false;
        return std::any_of(names->begin(), names->end(), isWslDistroKeyName);
    } catch (...) {
        return false;
    }
}

bool isWslDistroKeyName(const QString &name) {
    static const QRegularExpression guid(
        QStringLiteral("\\A\\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\}\\z"));
    return guid.match(name).hasMatch();
}

bool hasRegisteredWslDistro() {
    // This build has no Windows registry to read.
    return hasWslDistroWith([] { return std::optional<QStringList>(); });
}

}  // namespace qo
