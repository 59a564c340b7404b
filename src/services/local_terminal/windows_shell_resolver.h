#pragma once

#include "services/local_terminal/local_shell_choice.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qo {

// The shells of a Windows machine: PowerShell 7 (found on PATH or under Program Files), Windows
// PowerShell, the command prompt and the default WSL distribution. Everything it learns of the
// machine comes through its collaborators, so it runs anywhere.
class WindowsShellResolver final : public ShellResolver {
public:
    using Environment = QHash<QString, QString>;

    WindowsShellResolver(Environment environment, std::function<bool(const QString &path)> fileExists,
                         std::function<bool()> wslRegistered);

    ResolvedShell resolve(LocalShellChoice choice) const override;
    QList<LocalShellChoice> available() const override;

    std::optional<QString> pwshPath() const;
    QString windowsPowerShellPath() const;
    QString cmdPath() const;
    QString wslPath() const;
    bool hasWsl() const;

private:
    QString sysRoot() const;
    std::optional<QString> env(const QString &name, const QString &otherSpelling) const;

    Environment m_environment;
    std::function<bool(const QString &)> m_fileExists;
    std::function<bool()> m_wslRegistered;
};

// The three registry calls that reading the per-user subkey names needs (advapi32's
// RegOpenKeyExW, RegEnumKeyExW and RegCloseKey), so the enumeration can run over any registry.
struct HkcuRegistryApi {
    // Opens path under root; returns the Windows status and the key through `key`.
    std::function<qint32(quint64 root, const QString &path, quint32 options, quint32 access, quint64 *key)> openKey;
    // Fills `name` (room for *length + 1 UTF-16 units) with the subkey at `index`; *length in: the
    // room, out: the name's length.
    std::function<qint32(quint64 key, quint32 index, char16_t *name, quint32 *length)> enumKey;
    std::function<void(quint64 key)> closeKey;
};

// The subkey names of a per-user registry key, or nothing when the registry could not be asked.
std::optional<QStringList> readHkcuSubkeyNames(const HkcuRegistryApi &registry, const QString &path);
// The per-user WSL key "Software\Microsoft\Windows\CurrentVersion\Lxss".
std::optional<QStringList> readLxssSubkeyNames(const HkcuRegistryApi &registry);
// Whether the names read hold a registered distribution; a failure counts as none.
bool hasWslDistroWith(const std::function<std::optional<QStringList>()> &readNames);
// A distribution's key is named by a GUID in braces.
bool isWslDistroKeyName(const QString &name);
// Whether this machine has a registered WSL distribution. Without a Windows registry: never.
bool hasRegisteredWslDistro();

}  // namespace qo
