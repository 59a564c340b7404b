#pragma once

// Set-ups of the sshd fixture's test user for what a fresh shell meets: its login shell and the
// stand-in agent tool `kelpo` on its PATH.

#include <QString>

namespace qo::test {

class SshdFixture;

// sshd_config lines that let ~/.ssh/environment set the PATH of the user's sessions; pass them as the
// fixture's extra configuration when kelpo must be found.
QString userEnvironmentConfig();

// Makes `shell` (a path such as /usr/bin/zsh) the user's login shell. zsh gets a small ~/.zshrc so it
// does not open its first-run wizard. Needs root (the fixture's own user).
bool setLoginShell(const SshdFixture &sshd, const QString &shell);

// Puts a stand-in `kelpo` script into ~/bin and that folder first on the PATH sshd hands the user's
// sessions (through ~/.ssh/environment, see userEnvironmentConfig()). The script is the python3 fake
// tool of fake_kelpo_script.h: it answers the agent tool's commands with JSON replies, and prints
// "kelpo stand-in" and its arguments for anything else.
bool installKelpoStandIn(const SshdFixture &sshd);

}  // namespace qo::test
