#include "support/remote_user_setup.h"

#include "support/fake_kelpo_script.h"
#include "support/process_util.h"
#include "support/sshd_fixture.h"

#include <QDir>
#include <QFile>
#include <QThread>

namespace qo::test {

namespace {

bool writeOwnedFile(const SshdFixture &sshd, const QString &path, const QByteArray &content,
                    QFile::Permissions permissions) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeFile(path, content)) return false;
    QFile::setPermissions(path, permissions);
    const QString owner = sshd.user() + QLatin1Char(':') + sshd.user();
    return runCommand(QStringLiteral("chown"), {QStringLiteral("-R"), owner, QFileInfo(path).absolutePath()})
               .exitCode == 0;
}

constexpr auto kReadable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

}  // namespace

QString userEnvironmentConfig() { return QStringLiteral("PermitUserEnvironment yes\n"); }

bool setLoginShell(const SshdFixture &sshd, const QString &shell) {
    if (shell.endsWith(QLatin1String("zsh")) &&
        !writeOwnedFile(sshd, sshd.homeDir() + QStringLiteral("/.zshrc"), "PROMPT='%n%# '\n", kReadable)) {
        return false;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Other tests making or removing their users may hold the passwd lock for a moment.
        if (runCommand(QStringLiteral("usermod"), {QStringLiteral("-s"), shell, sshd.user()}).exitCode == 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool installKelpoStandIn(const SshdFixture &sshd) {
    const QString home = sshd.homeDir();
    return writeOwnedFile(sshd, home + QStringLiteral("/bin/kelpo"), QByteArray(kFakeKelpoScript),
                          kReadable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther) &&
           writeOwnedFile(
               sshd, home + QStringLiteral("/.ssh/environment"),
               (QStringLiteral("PATH=") + home + QStringLiteral("/bin:/usr/local/bin:/usr/bin:/bin\n")).toUtf8(),
               kReadable);
}

}  // namespace qo::test
