// Installing a public key over a connected session against the real sshd: the messages, the file
// the server then holds, a key login with the installed key, and the choice of session.

#include "services/keys/install_key_flow.h"

#include "l10n/app_localizations.h"
#include "services/keys/ssh_keygen.h"
#include "services/session/ssh_session.h"
#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/ssh_login.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace qo {
namespace {

using test::runTask;

class InstallKeyFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        // Only a user of the fixture's own may have its authorized_keys changed.
        if (sshd.password().isEmpty()) GTEST_SKIP() << "needs root to make a test user";
    }

    std::shared_ptr<SSHSession> connectedSession(const QString &name) {
        SSHConnection connection;
        connection.id = name;
        connection.name = name;
        connection.host = sshd.host();
        connection.port = sshd.port();
        connection.username = sshd.user();
        auto session = std::make_shared<SSHSession>(connection, name, std::make_shared<SessionTerminal>(64));
        session->client = std::shared_ptr<SshClient>(test::loginWithKey(sshd));
        session->state = SessionState::connected;
        return session;
    }

    // The flow with a user who confirms (unless told otherwise) and picks the given entry.
    void runFlow(const QString &line, std::vector<std::shared_ptr<SSHSession>> sessions,
                 std::shared_ptr<SSHSession> target = {}) {
        InstallKeyUi ui;
        ui.showMessage = [this](const QString &text) { messages << text; };
        ui.pickSession = [this](std::vector<std::shared_ptr<SSHSession>> offered)
            -> QCoro::Task<std::shared_ptr<SSHSession>> {
            QStringList names;
            for (const auto &s : offered) names << s->connection.name;
            picked << names.join(QLatin1Char(','));
            co_return pickIndex < 0 ? nullptr : offered[size_t(pickIndex)];
        };
        ui.confirm = [this](QString label) -> QCoro::Task<bool> {
            confirmations << label;
            if (onConfirm) onConfirm();
            co_return answer;
        };
        ui.isShown = [this] { return shown; };
        runTask(showInstallKeyFlow(ui, AppLocalizationsEn(), line, std::move(sessions), std::move(target)));
    }

    QString keysPath() const { return sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys"); }
    QByteArray keysFile() const { return test::readFileBytes(keysPath()); }
    QString label() const { return sshd.user() + QStringLiteral("@127.0.0.1"); }

    // Gives a path of the test user's home to that user.
    void chownToUser(const QString &path) {
        const passwd *pw = ::getpwnam(sshd.user().toLocal8Bit().constData());
        ASSERT_TRUE(pw);
        ASSERT_EQ(::chown(path.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid), 0);
    }

    void expectKeyLogin(const GeneratedSshKeyPair &pair) {
        SshClient client;
        runTask(client.connect(test::sshOptionsFor(sshd), test::acceptAnyHostKey()));
        EXPECT_NO_THROW(runTask(client.authenticateKey(pair.privateKeyPem.toUtf8(), {})))
            << pair.publicKeyLine.toStdString();
        client.close();
    }

    test::SshdFixture sshd;
    QStringList messages;
    QStringList picked;
    QStringList confirmations;
    int pickIndex = 0;
    bool answer = true;
    bool shown = true;
    std::function<void()> onConfirm;
};

TEST_F(InstallKeyFlowTest, InstallsOnTheOnlySessionThenFindsItAlreadyThereAndTheKeyLogsIn) {
    const GeneratedSshKeyPair pair = runTask(SshKeygen::generateEd25519(QStringLiteral("laptop key")));
    const auto session = connectedSession(QStringLiteral("one"));

    runFlow(pair.publicKeyLine + QStringLiteral("  \n"), {session});
    EXPECT_EQ(picked, QStringList()) << "a single session is taken without asking";
    EXPECT_EQ(confirmations, QStringList{label()});
    EXPECT_EQ(messages, QStringList{QStringLiteral("Key installed on ") + label()});
    EXPECT_EQ(keysFile(), pair.publicKeyLine.toUtf8() + '\n');

    messages.clear();
    runFlow(pair.publicKeyLine, {session});
    EXPECT_EQ(messages, QStringList{QStringLiteral("The key was already on ") + label()});
    EXPECT_EQ(keysFile(), pair.publicKeyLine.toUtf8() + '\n') << "nothing appended twice";

    expectKeyLogin(pair);
}

TEST_F(InstallKeyFlowTest, AKeyStoredWithoutItsCommentIsFoundAndNotAppendedAgain) {
    const GeneratedSshKeyPair pair = runTask(SshKeygen::generateEd25519(QStringLiteral("laptop key")));
    const QByteArray stored = pair.publicKeyLine.section(QLatin1Char(' '), 0, 1).toUtf8() + '\n';
    ASSERT_NE(stored, pair.publicKeyLine.toUtf8() + '\n');
    const QString sshDir = sshd.homeDir() + QStringLiteral("/.ssh");
    ASSERT_TRUE(QDir().mkpath(sshDir));
    chownToUser(sshDir);
    ASSERT_TRUE(test::writeFile(keysPath(), stored));
    chownToUser(keysPath());

    runFlow(pair.publicKeyLine, {connectedSession(QStringLiteral("one"))});
    EXPECT_EQ(messages, QStringList{QStringLiteral("The key was already on ") + label()});
    EXPECT_EQ(keysFile(), stored);
    expectKeyLogin(pair);
}

TEST_F(InstallKeyFlowTest, AnUnterminatedLastLineGetsItsLineFeedAndBothKeysStillLogIn) {
    const GeneratedSshKeyPair old = runTask(SshKeygen::generateEd25519(QStringLiteral("old")));
    const GeneratedSshKeyPair fresh = runTask(SshKeygen::generateEd25519(QStringLiteral("new")));
    const QString sshDir = sshd.homeDir() + QStringLiteral("/.ssh");
    ASSERT_TRUE(QDir().mkpath(sshDir));
    chownToUser(sshDir);
    ASSERT_TRUE(test::writeFile(keysPath(), old.publicKeyLine.toUtf8()));
    chownToUser(keysPath());

    runFlow(fresh.publicKeyLine, {connectedSession(QStringLiteral("one"))});
    EXPECT_EQ(messages, QStringList{QStringLiteral("Key installed on ") + label()});
    EXPECT_EQ(keysFile(), old.publicKeyLine.toUtf8() + '\n' + fresh.publicKeyLine.toUtf8() + '\n');
    expectKeyLogin(old);
    expectKeyLogin(fresh);
}

TEST_F(InstallKeyFlowTest, AnUnwritableSshFolderReportsTheFailure) {
    // A ~/.ssh owned by root: the user can neither change its mode nor create the file in it.
    const QString sshDir = sshd.homeDir() + QStringLiteral("/.ssh");
    ASSERT_TRUE(QDir().mkpath(sshDir));
    ASSERT_TRUE(QFile::setPermissions(sshDir, QFile::Permissions(0x7555)));
    const GeneratedSshKeyPair pair = runTask(SshKeygen::generateEd25519({}));

    runFlow(pair.publicKeyLine, {connectedSession(QStringLiteral("one"))});
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Couldn't install the key — check that you can write to ~/.ssh on the server.")});
    EXPECT_FALSE(QFile::exists(keysPath()));
}

TEST_F(InstallKeyFlowTest, ChoosesAmongConnectedSessionsAndStopsQuietlyWhenTheUserDoes) {
    const GeneratedSshKeyPair pair = runTask(SshKeygen::generateEd25519({}));
    const auto first = connectedSession(QStringLiteral("first"));
    const auto second = connectedSession(QStringLiteral("second"));
    auto telnet = std::make_shared<SSHSession>(SSHConnection{}, QStringLiteral("telnet"), nullptr);
    telnet->connection.name = QStringLiteral("telnet");
    telnet->state = SessionState::connected;  // connected, but without an SSH client
    auto gone = connectedSession(QStringLiteral("gone"));
    gone->state = SessionState::disconnected;

    // An invalid line sends nothing and asks nothing.
    runFlow(QStringLiteral("ssh-ed25519"), {first});
    EXPECT_EQ(messages, QStringList{QStringLiteral("That doesn't look like a public key.")});
    // No connected SSH session at all.
    messages.clear();
    runFlow(pair.publicKeyLine, {telnet, gone});
    EXPECT_EQ(messages, QStringList{QStringLiteral("Connect to a server first, then install the key from here.")});
    EXPECT_TRUE(confirmations.isEmpty());

    // Two candidates: the picker lists them in tab order; dismissing it ends the flow.
    messages.clear();
    pickIndex = -1;
    runFlow(pair.publicKeyLine, {telnet, first, gone, second});
    EXPECT_EQ(picked, QStringList{QStringLiteral("first,second")});
    EXPECT_TRUE(confirmations.isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    // A disconnected target is ignored and the flow goes on with the connected sessions.
    picked.clear();
    answer = false;
    runFlow(pair.publicKeyLine, {gone, second}, gone);
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(confirmations, QStringList{label()}) << "straight to the confirmation";
    EXPECT_TRUE(messages.isEmpty()) << "declined: nothing shown";

    // The screen went away while the dialog was open.
    answer = true;
    shown = false;
    runFlow(pair.publicKeyLine, {first}, first);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFile::exists(keysPath())) << "nothing was sent";

    // A connected target is used without asking, even among other connected sessions.
    shown = true;
    picked.clear();
    runFlow(pair.publicKeyLine, {first, second}, second);
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Key installed on ") + label()});
    // The session picked from two is the one used.
    messages.clear();
    pickIndex = 1;
    onConfirm = [first] { first->client->close(); };
    runFlow(pair.publicKeyLine, {first, second});
    EXPECT_EQ(picked, QStringList{QStringLiteral("first,second")});
    EXPECT_EQ(messages, QStringList{QStringLiteral("The key was already on ") + label()});
}

TEST_F(InstallKeyFlowTest, AChannelFailureIsReportedWithItsText) {
    const GeneratedSshKeyPair pair = runTask(SshKeygen::generateEd25519({}));
    const auto session = connectedSession(QStringLiteral("one"));
    onConfirm = [session] { session->client->close(); };
    runFlow(pair.publicKeyLine, {session});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Couldn't install the key: "))) << messages[0].toStdString();
    EXPECT_GT(messages[0].size(), QStringLiteral("Couldn't install the key: ").size());

    // A session that lost its client before the run counts as no session.
    messages.clear();
    onConfirm = [session] { session->client.reset(); };
    runFlow(pair.publicKeyLine, {session});
    EXPECT_EQ(messages, QStringList{QStringLiteral("Connect to a server first, then install the key from here.")});
}

}  // namespace
}  // namespace qo
