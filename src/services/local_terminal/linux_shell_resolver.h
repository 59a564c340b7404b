#pragma once

#include "services/local_terminal/local_shell_choice.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qo {

// The shells of a Linux machine: the user's login shell (the automatic choice), bash, sh, and
// PowerShell 7 when pwsh is on PATH. A Windows choice carried over from another machine resolves
// like the automatic one.
class LinuxShellResolver final : public ShellResolver {
public:
    using Environment = QHash<QString, QString>;

    // `loginShell` is the shell of the user's account entry (may be empty); `isExecutable` tells
    // whether a path is a program that can be started.
    LinuxShellResolver(Environment environment, std::function<bool(const QString &path)> isExecutable,
                       QString loginShell);

    ResolvedShell resolve(LocalShellChoice choice) const override;
    QList<LocalShellChoice> available() const override;

    QString loginShellPath() const;
    std::optional<QString> bashPath() const;
    std::optional<QString> pwshPath() const;
    static QString shPath();

private:
    std::optional<QString> findOnPath(const QString &program) const;

    Environment m_environment;
    std::function<bool(const QString &)> m_isExecutable;
    QString m_loginShell;
};

// The resolver of the machine the program runs on, over the current process environment.
std::unique_ptr<ShellResolver> platformShellResolver();

}  // namespace qo
