// Our key formats against OpenSSH's own ssh-keygen: keys it writes are read by the key import, and
// the keys we generate are read by it with the same public line and fingerprints. ssh-keygen always
// runs with stdin closed and its passphrase given on the command line.

#include "platform/ssh/ssh_types.h"
#include "services/keys/ssh_key_utils.h"
#include "services/keys/ssh_keygen.h"
#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qo {
namespace {

using test::runCommand;

class SshKeyFormatsTest : public ::testing::Test {
protected:
    // Runs ssh-keygen and returns its standard output; a failure fails the test.
    QString keygen(const QStringList &args) {
        const test::CommandResult r = runCommand(QStringLiteral("ssh-keygen"), args);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        return QString::fromUtf8(r.out).trimmed();
    }
    // A new key written by ssh-keygen; returns its path.
    QString makeKey(const QString &name, const QStringList &typeArgs, const QString &passphrase = {}) {
        const QString path = dir.filePath(name);
        keygen(QStringList{QStringLiteral("-q"), QStringLiteral("-N"), passphrase, QStringLiteral("-C"),
                           QStringLiteral("made by keygen"), QStringLiteral("-f"), path} +
               typeArgs);
        return path;
    }
    // "SHA256:..." or "MD5:..." as ssh-keygen -l prints it for a key file.
    QString printedFingerprint(const QString &path, const QString &hash = QStringLiteral("sha256")) {
        return keygen({QStringLiteral("-l"), QStringLiteral("-E"), hash, QStringLiteral("-f"), path}).section(' ', 1, 1);
    }
    QString readText(const QString &path) { return test::readFile(path); }

    QTemporaryDir dir;
};

TEST_F(SshKeyFormatsTest, KeysWrittenBySshKeygenAreReadWithItsPublicLineAndFingerprint) {
    const struct {
        const char *name;
        QStringList args;
        QString passphrase;
        bool valid;
        const char *label;  // nullptr: no public part expected
    } cases[] = {
        {"ed25519", {"-t", "ed25519"}, {}, true, "ed25519"},
        {"rsa", {"-t", "rsa", "-b", "2048"}, {}, true, "rsa"},
        {"ecdsa", {"-t", "ecdsa", "-b", "256"}, {}, true, "ecdsa"},
        {"ecdsa384", {"-t", "ecdsa", "-b", "384"}, {}, true, "ecdsa"},
        {"rsa_pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, {}, true, "rsa"},
        {"ec_pem", {"-t", "ecdsa", "-b", "256", "-m", "PEM"}, {}, true, "ecdsa"},
        {"ed25519_encrypted", {"-t", "ed25519"}, QStringLiteral("pass phrase"), true, "ed25519"},
        {"rsa_encrypted", {"-t", "rsa", "-b", "2048"}, QStringLiteral("pass phrase"), true, "rsa"},
        {"rsa_pem_encrypted", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, QStringLiteral("pass phrase"), false, nullptr},
        {"ec_pem_encrypted", {"-t", "ecdsa", "-b", "256", "-m", "PEM"}, QStringLiteral("pass phrase"), false, nullptr},
    };
    for (const auto &c : cases) {
        const QString path = makeKey(QString::fromLatin1(c.name), c.args, c.passphrase);
        // Pasted text arrives with Windows line ends and a byte-order mark now and then.
        const QString pasted = QChar(0xFEFF) + readText(path).replace('\n', QStringLiteral("\r\n"));
        const QString text = SshKeyUtils::normalizePem(pasted);
        EXPECT_EQ(SshKeyUtils::isValidPem(text), c.valid) << c.name;
        if (!c.label) continue;
        const ParsedSshKey parsed = SshKeyUtils::parsePem(text);
        const QString publicLine = readText(path + QStringLiteral(".pub")).section(' ', 0, 1);
        EXPECT_EQ(parsed.typeLabel, QString::fromLatin1(c.label)) << c.name;
        EXPECT_EQ(parsed.publicKeyLine, publicLine) << c.name;
        EXPECT_EQ(parsed.fingerprint, printedFingerprint(path + QStringLiteral(".pub"))) << c.name;
    }
}

TEST_F(SshKeyFormatsTest, SshKeygenReadsOurGeneratedKeyBackWithTheSameLineAndFingerprints) {
    const GeneratedSshKeyPair pair = test::runTask(SshKeygen::generateEd25519(QStringLiteral("quill key")));
    const QString path = dir.filePath(QStringLiteral("ours"));
    ASSERT_TRUE(test::writeFile(path, pair.privateKeyPem.toUtf8()));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(test::writeFile(path + QStringLiteral(".pub"), pair.publicKeyLine.toUtf8() + '\n'));

    EXPECT_EQ(keygen({QStringLiteral("-y"), QStringLiteral("-P"), QString(), QStringLiteral("-f"), path}),
              pair.publicKeyLine);
    EXPECT_EQ(printedFingerprint(path + QStringLiteral(".pub")), pair.fingerprint);
    // The MD5 form is the one a known-host card shows for a key.
    const QByteArray blob = QByteArray::fromBase64(pair.publicKeyLine.section(' ', 1, 1).toLatin1());
    EXPECT_EQ(printedFingerprint(path + QStringLiteral(".pub"), QStringLiteral("md5")), sshMd5Fingerprint(blob));
    // ssh-keygen can also re-encrypt it, which reads every field of the private section.
    keygen({QStringLiteral("-p"), QStringLiteral("-P"), QString(), QStringLiteral("-N"), QStringLiteral("new pass"),
            QStringLiteral("-f"), path});
    EXPECT_EQ(SshKeyUtils::parsePem(readText(path)).fingerprint, pair.fingerprint);
}

// No passphrase prompt may read standard input: with the right passphrase waiting there, an
// encrypted PEM key must still be refused and the bytes must stay unread.
TEST_F(SshKeyFormatsTest, NoPassphrasePromptReadsStandardInput) {
    const QString passphrase = QStringLiteral("waiting");
    const QString pemPath = makeKey(QStringLiteral("pem"), {"-t", "rsa", "-b", "2048", "-m", "PEM"}, passphrase);
    const QString sshPath = makeKey(QStringLiteral("openssh"), {"-t", "ed25519"}, passphrase);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray typed = passphrase.toUtf8() + "\n" + passphrase.toUtf8() + "\n";
    ASSERT_EQ(::write(fds[1], typed.constData(), typed.size()), typed.size());
    const int savedStdin = ::dup(STDIN_FILENO);
    ASSERT_GE(savedStdin, 0);
    ASSERT_GE(::dup2(fds[0], STDIN_FILENO), 0);

    const bool pemValid = SshKeyUtils::isValidPem(readText(pemPath));
    const ParsedSshKey pemParsed = SshKeyUtils::parsePem(readText(pemPath));
    const bool sshValid = SshKeyUtils::isValidPem(readText(sshPath));
    const ParsedSshKey sshParsed = SshKeyUtils::parsePem(readText(sshPath));
    int unread = -1;
    ::ioctl(STDIN_FILENO, FIONREAD, &unread);

    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    ::close(fds[0]);
    ::close(fds[1]);

    EXPECT_FALSE(pemValid);
    EXPECT_FALSE(pemParsed.publicKeyLine) << "the key was not decrypted";
    EXPECT_TRUE(sshValid);
    EXPECT_EQ(sshParsed.fingerprint, printedFingerprint(sshPath + QStringLiteral(".pub")));
    EXPECT_EQ(unread, typed.size()) << "nothing was read from standard input";
}

}  // namespace
}  // namespace qo
