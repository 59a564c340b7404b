// Locking and unlocking through the real PAM path, with pam_wrapper standing in for the system.

#include "services/lock/lock_controller.h"

#include "support/run_task.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(LockPamTest, OnlyTheUsersOwnPasswordUnlocks) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PAM_WRAPPER_SERVICE_DIR")) << "run through ctest";
    QFile passdb(qEnvironmentVariable("QO_TEST_PAM_PASSDB"));
    ASSERT_TRUE(passdb.open(QIODevice::WriteOnly | QIODevice::Truncate));
    passdb.write(currentUserName().toLocal8Bit() + ":s3cret pass:quillorbit-lock\n");
    passdb.close();

    LockController lock(true);
    QSignalSpy changed(&lock, &LockController::changed);
    LocalAuthBiometricService service(std::make_shared<PamAuthentication>());
    const QString reason = QStringLiteral("Unlock Quillorbit");

    for (const QString &wrong : {QString(), QStringLiteral("s3cret"), QStringLiteral("S3cret pass")}) {
        EXPECT_FALSE(test::runTask(lock.tryUnlock(service, reason, wrong))) << wrong.toStdString();
        EXPECT_TRUE(lock.locked());
        EXPECT_FALSE(lock.busy());
    }
    EXPECT_EQ(changed.count(), 0);

    EXPECT_TRUE(test::runTask(lock.tryUnlock(service, reason, QStringLiteral("s3cret pass"))));
    EXPECT_FALSE(lock.locked());
    EXPECT_EQ(changed.count(), 1);

    lock.lockNow();
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(test::runTask(lock.tryUnlock(service, reason, QStringLiteral("s3cret pass"))));
    EXPECT_FALSE(lock.locked());
}

}  // namespace
}  // namespace qo
