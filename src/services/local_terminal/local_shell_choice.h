#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qo {

// Which shell a local terminal starts, saved by name. The Windows members keep their names on every
// platform, so a data set moved between machines still reads; a name this platform cannot start
// resolves like the automatic choice. `automatic` is saved as "auto" (a C++ keyword).
enum class LocalShellChoice { automatic, pwsh, windowsPowerShell, cmd, wsl, bash, sh };

QString localShellChoiceName(LocalShellChoice choice);
std::optional<LocalShellChoice> localShellChoiceFromName(const QString &name);

// A shell choice made concrete on this machine: the program, its arguments and the choice that was
// actually resolved after any fall-back.
struct ResolvedShell {
    QString executable;
    QStringList arguments;
    LocalShellChoice choice = LocalShellChoice::automatic;

    // For logs: "ResolvedShell(<executable> [<arguments>], <choice>)".
    QString toString() const;
    friend bool operator==(const ResolvedShell &, const ResolvedShell &) = default;
};

// Turns a choice into a shell on this machine and says which choices it offers.
class ShellResolver {
public:
    virtual ~ShellResolver() = default;
    virtual ResolvedShell resolve(LocalShellChoice choice) const = 0;
    virtual QList<LocalShellChoice> available() const = 0;
};

}  // namespace qo
