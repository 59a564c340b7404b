// The key install command: its text, what a real POSIX shell does with it to authorized_keys, the
// reading of its markers, and the check of public key lines.

#include "utils/keys/authorized_key_install.h"

#include "support/process_util.h"
#include "support/qt_print.h"
#include "utils/shell/shell_quote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace qo {
namespace {

const QString kKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFd3ZWvhc2UgbWFrZSB0aGlzIGtleQ== me@laptop");
const QString kOther = QStringLiteral("ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ other@host");

TEST(AuthorizedKeyInstallTest, TheCommandQuotesTheTrimmedLineAndPrintsOneMarker) {
    const QString command = buildInstallAuthorizedKeyCommand(QStringLiteral("  ssh-ed25519 AAAA it's mine \n"));
    EXPECT_EQ(
        command,
        QStringLiteral(
            R"x(mkdir -p "$HOME/.ssh" && chmod 700 "$HOME/.ssh" && touch "$HOME/.ssh/authorized_keys" && )x"
            R"x(chmod 600 "$HOME/.ssh/authorized_keys" && )x"
            R"x(if QO_KEY_TYPE='ssh-ed25519' QO_KEY_DATA='AAAA' awk '{ sub(/\r$/, "") } )x"
            R"x($1 == ENVIRON["QO_KEY_TYPE"] && $2 == ENVIRON["QO_KEY_DATA"] { found = 1 } END { exit !found }' )x"
            R"x("$HOME/.ssh/authorized_keys"; )x"
            R"x(then echo __QUILLORBIT_KEY_ALREADY__; else )x"
            R"x(if [ -s "$HOME/.ssh/authorized_keys" ] && [ -n "$(tail -c 1 "$HOME/.ssh/authorized_keys")" ]; )x"
            R"x(then printf '\n' >> "$HOME/.ssh/authorized_keys"; fi && )x"
            R"x(printf '%s\n' 'ssh-ed25519 AAAA it'\''s mine' >> "$HOME/.ssh/authorized_keys" && )x"
            R"x(echo __QUILLORBIT_KEY_ADDED__; fi)x"));
    EXPECT_FALSE(command.contains(QLatin1Char('\n')));
}

TEST(AuthorizedKeyInstallTest, TheOutcomeFollowsTheMarkers) {
    const struct {
        const char *output;
        AuthorizedKeyInstallOutcome outcome;
    } cases[] = {
        {"__QUILLORBIT_KEY_ADDED__\n", AuthorizedKeyInstallOutcome::installed},
        {"motd\n__QUILLORBIT_KEY_ALREADY__\n", AuthorizedKeyInstallOutcome::alreadyPresent},
        {"__QUILLORBIT_KEY_ALREADY__ __QUILLORBIT_KEY_ADDED__", AuthorizedKeyInstallOutcome::installed},
        {"mkdir: cannot create directory '/home/x/.ssh': Permission denied\n", AuthorizedKeyInstallOutcome::failed},
        {"", AuthorizedKeyInstallOutcome::failed},
        {"__QUILLORBIT_KEY_ADDE", AuthorizedKeyInstallOutcome::failed},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseAuthorizedKeyInstallOutcome(QString::fromLatin1(c.output)), c.outcome) << c.output;
    }
}

TEST(AuthorizedKeyInstallTest, OnlyOnePublicKeyLineOfAKnownTypeIsLikely) {
    const struct {
        const char *text;
        bool likely;
    } cases[] = {
        {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA", true},
        {"ssh-ed25519 AAAA comment of several words", true},
        {"  ssh-rsa AAAAB3NzaC1yc2E= user@host \n", true},
        {"ssh-dss AAAAB3NzaC1kc3M=", true},
        {"ecdsa-sha2-nistp256 AAAAE2VjZHNh", true},
        {"ecdsa-sha2-nistp521 AAAAE2VjZHNh", true},
        {"sk-ssh-ed25519@openssh.com AAAAGnNr", true},
        {"sk-ecdsa-sha2-nistp256@openssh.com AAAAInNr", true},
        {"ssh-rsa AAAA===", true},
        {"ssh-rsa\tAAAA", true},
        {"", false},
        {"   ", false},
        {"ssh-ed25519", false},
        {"ssh-ed25519 AAAA\nssh-rsa BBBB", false},
        {"-----BEGIN OPENSSH PRIVATE KEY----- AAAA", false},
        {"ssh-ed25519-cert-v01@openssh.com AAAA", false},
        {"sk-ssh-ed25519 AAAA", false},
        {"ecdsa-sha2 AAAA", false},
        {"SSH-RSA AAAA", false},
        {"ssh-rsa AAAA-_", false},
        {"ssh-rsa AA_A", false},
        {"ssh-rsa AAAA====", false},
        {"ssh-rsa =AAAA", false},
        {"ssh-rsa AA=A", false},
        {"from=\"10.0.0.1\" ssh-rsa AAAA", false},
    };
    for (const auto &c : cases) EXPECT_EQ(isLikelySshPublicKeyLine(QString::fromUtf8(c.text)), c.likely) << c.text;
}

// The command run by /bin/sh against a home folder of its own.
class InstallCommandShellTest : public ::testing::Test {
protected:
    QString home() const { return dir.path(); }
    QString keysPath() const { return home() + QStringLiteral("/.ssh/authorized_keys"); }

    AuthorizedKeyInstallOutcome run(const QString &line) {
        const QString script = QStringLiteral("HOME=") + singleQuote(home()) + QStringLiteral("; export HOME; ") +
                               buildInstallAuthorizedKeyCommand(line);
        const test::CommandResult r = test::runCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        return parseAuthorizedKeyInstallOutcome(QString::fromLatin1(r.out + r.err));
    }
    void seed(const std::optional<QByteArray> &content) {
        QDir(home()).removeRecursively();
        QDir().mkpath(home());
        if (!content) return;
        QDir(home()).mkdir(QStringLiteral(".ssh"));
        ASSERT_TRUE(test::writeFile(keysPath(), *content));
    }

    QTemporaryDir dir;
};

TEST_F(InstallCommandShellTest, AppendsOnceOnItsOwnLineAndLeavesAPresentKeyAlone) {
    using O = AuthorizedKeyInstallOutcome;
    const QByteArray k = kKey.toUtf8();
    const QByteArray o = kOther.toUtf8();
    const QByteArray bare = kKey.section(' ', 0, 1).toUtf8();
    const struct {
        const char *name;
        std::optional<QByteArray> before;
        O outcome;
        QByteArray after;
    } cases[] = {
        {"no ~/.ssh yet", std::nullopt, O::installed, k + "\n"},
        {"empty file", QByteArray(), O::installed, k + "\n"},
        {"file ending with a line feed", o + "\n", O::installed, o + "\n" + k + "\n"},
        // Appending right after an unterminated last line would glue both keys into one broken line.
        {"last line without line feed", o, O::installed, o + "\n" + k + "\n"},
        {"key already there", o + "\n" + k + "\n", O::alreadyPresent, o + "\n" + k + "\n"},
        {"key already there as the unterminated last line", o + "\n" + k, O::alreadyPresent, o + "\n" + k},
        // A key is the same key whatever its comment: appending it again would only make a duplicate.
        {"same key with another comment", bare + " old\n", O::alreadyPresent, bare + " old\n"},
        {"same key without its comment", o + "\n" + bare + "\n", O::alreadyPresent, o + "\n" + bare + "\n"},
        {"same key, tab separated, in a CRLF file", "ssh-ed25519\t" + bare.mid(12) + "\r\n", O::alreadyPresent,
         "ssh-ed25519\t" + bare.mid(12) + "\r\n"},
        {"same data under another type", "ssh-rsa " + bare.mid(12) + "\n", O::installed,
         "ssh-rsa " + bare.mid(12) + "\n" + k + "\n"},
        {"key only inside a longer line", "command=\"x\" " + k + "\n", O::installed,
         "command=\"x\" " + k + "\n" + k + "\n"},
    };
    for (const auto &c : cases) {
        seed(c.before);
        EXPECT_EQ(run(kKey), c.outcome) << c.name;
        EXPECT_EQ(test::readFileBytes(keysPath()), c.after) << c.name;
        EXPECT_EQ(run(kKey), O::alreadyPresent) << c.name << ": a second run changes nothing";
        EXPECT_EQ(test::readFileBytes(keysPath()), c.after) << c.name;
        EXPECT_EQ(QFileInfo(home() + QStringLiteral("/.ssh")).permissions() & 0x7777, QFile::Permissions(0x7700))
            << c.name;
        EXPECT_EQ(QFileInfo(keysPath()).permissions() & 0x7777, QFile::Permissions(0x6600)) << c.name;
    }
}

TEST_F(InstallCommandShellTest, ACommentWithShellCharactersIsWrittenExactly) {
    const QString line = QStringLiteral("ssh-ed25519 AAAA it's $HOME `id` \"q\" \\n;|&*");
    seed(std::nullopt);
    EXPECT_EQ(run(line + QStringLiteral("  \n")), AuthorizedKeyInstallOutcome::installed);
    EXPECT_EQ(test::readFile(keysPath()), line + QLatin1Char('\n'));
    EXPECT_EQ(run(line), AuthorizedKeyInstallOutcome::alreadyPresent);
}

TEST_F(InstallCommandShellTest, AFailingStepPrintsNoMarker) {
    // A plain file where the folder should be: mkdir -p fails.
    seed(std::nullopt);
    ASSERT_TRUE(test::writeFile(home() + QStringLiteral("/.ssh"), "not a folder"));
    EXPECT_EQ(run(kKey), AuthorizedKeyInstallOutcome::failed);
    // A folder where the file should be: touch succeeds, but the append cannot.
    seed(std::nullopt);
    QDir().mkpath(keysPath());
    EXPECT_EQ(run(kKey), AuthorizedKeyInstallOutcome::failed);
}

}  // namespace
}  // namespace qo
