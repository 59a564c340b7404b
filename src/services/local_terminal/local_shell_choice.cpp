#include "services/local_terminal/local_shell_choice.h"

#include <array>
#include <utility>

namespace qo {

namespace {

constexpr std::array<std::pair<LocalShellChoice, const char16_t *>, 7> kNames{{
    {LocalShellChoice::automatic, u"auto"},
    {LocalShellChoice::pwsh, u"pwsh"},
    {LocalShellChoice::windowsPowerShell, u"windowsPowerShell"},
    {LocalShellChoice::cmd, u"cmd"},
    {LocalShellChoice::wsl, u"wsl"},
    {LocalShellChoice::bash, u"bash"},
    {LocalShellChoice::sh, u"sh"},
}};

}  // namespace

QString localShellChoiceName(LocalShellChoice choice) {
    for (const auto &[value, name] : kNames) {
        if (value == choice) return QString::fromUtf16(name);
    }
    return QStringLiteral("auto");
}

std::optional<LocalShellChoice> localShellChoiceFromName(const QString &name) {
    for (const auto &[value, text] : kNames) {
        if (name == QString::fromUtf16(text)) return value;
    }
    return std::nullopt;
}

QString ResolvedShell::toString() const {
    return QStringLiteral("ResolvedShell(%1 [%2], %3)")
        .arg(executable, arguments.join(QStringLiteral(", ")), localShellChoiceName(choice));
}

}  // namespace qo
