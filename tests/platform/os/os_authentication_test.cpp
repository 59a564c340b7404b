#include "platform/os/os_authentication.h"

#include "support/run_task.h"

#include <QFile>

#include <security/pam_appl.h>

#include <gtest/gtest.h>

namespace qo {
namespace {

// pam_matrix's password file: user, password, and the one service the account may use.
void writePassdb(const QByteArray &text) {
    QFile file(qEnvironmentVariable("QO_TEST_PAM_PASSDB"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.fileName().toStdString();
    file.write(text);
}

class PamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PAM_WRAPPER_SERVICE_DIR")) << "run through ctest";
        user = currentUserName();
        ASSERT_FALSE(user.isEmpty());
        writePassdb(user.toLocal8Bit() + ":correct horse:quillorbit-lock\n" +
                    "bob:hunter2:another-service\n");
    }
    QString user;
};

TEST_F(PamTest, OnlyTheRightPasswordOfAnAccountThatMayUseTheServicePasses) {
    const QString lock = QString::fromLatin1(kLockPamService);
    struct Case {
        const char *what;
        QString service, user, password;
        int rc;
    } const cases[] = {
        {"right password", lock, user, QStringLiteral("correct horse"), PAM_SUCCESS},
        {"wrong password", lock, user, QStringLiteral("correct horsE"), PAM_AUTH_ERR},
        {"right password with a trailing blank", lock, user, QStringLiteral("correct horse "), PAM_AUTH_ERR},
        {"empty password", lock, user, QString(), PAM_AUTH_ERR},
        {"unknown user", lock, QStringLiteral("mallory"), QStringLiteral("correct horse"), PAM_AUTH_ERR},
        {"account of another service", lock, QStringLiteral("bob"), QStringLiteral("hunter2"), PAM_PERM_DENIED},
        // A service without a file of its own falls back to "other", which here refuses everyone.
        {"service without a file", QStringLiteral("quillorbit-nofile"), user, QStringLiteral("correct horse"),
         PAM_AUTH_ERR},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(checkPamPassword(c.service, c.user, c.password), c.rc) << c.what;
    }
}

TEST_F(PamTest, AnEmbeddedNulNeverReachesPam) {
    // "correct horse" followed by NUL and more would be cut at the NUL by a C string.
    const QString password = QStringLiteral("correct horse") + QChar(u'\0') + QStringLiteral("x");
    EXPECT_EQ(checkPamPassword(QString::fromLatin1(kLockPamService), user, password), PAM_AUTH_ERR);
}

TEST_F(PamTest, TheAsyncCheckAnswersOnTheCallersThread) {
    PamAuthentication pam;
    EXPECT_TRUE(test::runTask(pam.authenticate(QStringLiteral("Unlock Quillorbit"), QStringLiteral("correct horse"))));
    EXPECT_FALSE(test::runTask(pam.authenticate(QStringLiteral("Unlock Quillorbit"), QStringLiteral("nope"))));
    EXPECT_EQ(test::runTask(pam.check(QStringLiteral("nope"))), PAM_AUTH_ERR);
}

TEST(PasswdStatusTest, AQuestionThatFailsIsUnknownNotNone) {
    // passwd -S fails for a user the system does not know: that says nothing about a credential.
    PamAuthentication unknownUser(QString::fromLatin1(kLockPamService), QStringLiteral("qo-no-such-user"));
    EXPECT_EQ(test::runTask(unknownUser.credentialStatus()), CredentialStatus::unknown);
    PamAuthentication nobody(QString::fromLatin1(kLockPamService), QString());
    EXPECT_EQ(test::runTask(nobody.credentialStatus()), CredentialStatus::unknown);
}

TEST(PasswdStatusTest, OnlyAPositiveAnswerCountsAsNoCredential) {
    const QString me = QStringLiteral("alice");
    struct Case {
        QByteArray output;
        CredentialStatus status;
    } const cases[] = {
        {"alice P 12/01/2026 0 99999 7 -1\n", CredentialStatus::available},
        {"alice NP 12/01/2026 0 99999 7 -1\n", CredentialStatus::none},
        {"alice L 12/01/2026 0 99999 7 -1\n", CredentialStatus::none},
        // Another user's line, garbage or nothing at all is not an answer about this user.
        {"bob NP 12/01/2026 0 99999 7 -1\n", CredentialStatus::unknown},
        {"passwd: Authentication token manipulation error\n", CredentialStatus::unknown},
        {"", CredentialStatus::unknown},
        {"alice X\n", CredentialStatus::unknown},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parsePasswdStatus(c.output, me), c.status) << c.output.toStdString();
    }
}

}  // namespace
}  // namespace qo
