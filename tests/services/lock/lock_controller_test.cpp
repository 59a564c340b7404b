#include "services/lock/lock_controller.h"

#include "fake_biometric.h"
#include "support/launch_task.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::FakeBiometric;

void spin() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(LockControllerTest, StartsAsTheSavedSettingSays) {
    EXPECT_TRUE(LockController(true).locked());
    EXPECT_FALSE(LockController(false).locked());
    EXPECT_FALSE(LockController(true).busy());
}

TEST(LockControllerTest, LockNowAndClearLockNotifyOnlyOnAChange) {
    LockController lock(false);
    QSignalSpy changed(&lock, &LockController::changed);
    lock.clearLock();
    EXPECT_EQ(changed.count(), 0);
    lock.lockNow();
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(changed.count(), 1);
    lock.lockNow();
    EXPECT_EQ(changed.count(), 1);
    lock.clearLock();
    EXPECT_FALSE(lock.locked());
    EXPECT_EQ(changed.count(), 2);
}

TEST(LockControllerTest, TryUnlockWhenUnlockedAnswersTrueWithoutAsking) {
    LockController lock(false);
    FakeBiometric bio;
    EXPECT_TRUE(test::runTask(lock.tryUnlock(bio, QStringLiteral("Unlock Quillorbit"))));
    EXPECT_EQ(bio.authentications, 0);
}

TEST(LockControllerTest, ASuccessfulAuthenticationUnlocksAFailedOneKeepsTheLock) {
    for (const bool ok : {true, false}) {
        LockController lock(true);
        FakeBiometric bio;
        QSignalSpy changed(&lock, &LockController::changed);
        auto run = test::launchTask(lock.tryUnlock(bio, QStringLiteral("Unlock Quillorbit"), QStringLiteral("pw")));
        EXPECT_TRUE(lock.busy());
        bio.answer(ok);
        spin();
        ASSERT_TRUE(run->done);
        EXPECT_EQ(*run->value, ok);
        EXPECT_EQ(lock.locked(), !ok);
        EXPECT_FALSE(lock.busy());
        EXPECT_EQ(changed.count(), ok ? 1 : 0);
        EXPECT_EQ(bio.reasons, QStringList{QStringLiteral("Unlock Quillorbit")});
        EXPECT_EQ(bio.secrets, QStringList{QStringLiteral("pw")});
    }
}

TEST(LockControllerTest, ASecondUnlockWhileOneRunsAnswersFalseAndTheFirstStillUnlocks) {
    LockController lock(true);
    FakeBiometric bio;
    auto first = test::launchTask(lock.tryUnlock(bio, QStringLiteral("r")));
    auto second = test::launchTask(lock.tryUnlock(bio, QStringLiteral("r")));
    ASSERT_TRUE(second->done);
    EXPECT_FALSE(*second->value);
    EXPECT_EQ(bio.authentications, 1);
    bio.answer(true);
    spin();
    ASSERT_TRUE(first->done);
    EXPECT_TRUE(*first->value);
    EXPECT_FALSE(lock.locked());
}

TEST(LockControllerTest, AnAuthenticationErrorIsPassedOnWithBusyCleared) {
    LockController lock(true);
    FakeBiometric bio;
    auto run = test::launchTask(lock.tryUnlock(bio, QStringLiteral("r")));
    bio.fail();
    spin();
    ASSERT_TRUE(run->done);
    EXPECT_TRUE(run->error);
    EXPECT_TRUE(lock.locked());
    EXPECT_FALSE(lock.busy());
}

TEST(LockControllerTest, IsAppLockedIsFalseWithoutAController) {
    EXPECT_FALSE(isAppLocked(nullptr));
    LockController lock(true);
    EXPECT_TRUE(isAppLocked(&lock));
}

TEST(LockControllerTest, WaitUntilUnlockedResolvesOnTheUnlockOrWhenTheControllerGoes) {
    auto lock = std::make_unique<LockController>(true);
    auto wait = test::launchTask([](QPointer<LockController> c) -> QCoro::Task<int> {
        co_await waitUntilUnlocked(c);
        co_return 1;
    }(lock.get()));
    lock->lockNow();
    spin();
    EXPECT_FALSE(wait->done);
    lock->clearLock();
    spin();
    EXPECT_TRUE(wait->done);

    lock->lockNow();
    auto gone = test::launchTask([](QPointer<LockController> c) -> QCoro::Task<int> {
        co_await waitUntilUnlocked(c);
        co_return 1;
    }(lock.get()));
    lock.reset();
    spin();
    EXPECT_TRUE(gone->done);
}

// The platform's answers as the lock screen sees them.
class FakeOs : public OsAuthentication {
public:
    std::optional<CredentialStatus> status;  // none: the question throws
    bool throwOnAuthenticate = false;
    QCoro::Task<CredentialStatus> credentialStatus() override {
        if (!status) throw std::runtime_error("no such interface");
        co_return *status;
    }
    QCoro::Task<bool> authenticate(QString, QString secret) override {
        if (throwOnAuthenticate) throw std::runtime_error("platform failure");
        co_return secret == QStringLiteral("right");
    }
};

TEST(LocalAuthBiometricServiceTest, OnlyAPositiveNoCredentialOffersTheDisablePath) {
    struct Case {
        std::optional<CredentialStatus> status;
        LockAvailability availability;
        bool isAvailable;
    } const cases[] = {
        {CredentialStatus::available, LockAvailability::available, true},
        {CredentialStatus::none, LockAvailability::noCredential, false},
        {CredentialStatus::unknown, LockAvailability::unknown, false},
        {std::nullopt, LockAvailability::unknown, false},
    };
    for (const Case &c : cases) {
        auto os = std::make_shared<FakeOs>();
        os->status = c.status;
        LocalAuthBiometricService service(os);
        EXPECT_EQ(test::runTask(service.availability()), c.availability);
        EXPECT_EQ(test::runTask(service.isAvailable()), c.isAvailable);
    }
    // Without any platform interface the user can never be verified.
    EXPECT_EQ(test::runTask(LocalAuthBiometricService(nullptr).availability()), LockAvailability::noCredential);
}

TEST(LocalAuthBiometricServiceTest, APlatformErrorDuringAuthenticationAnswersFalse) {
    auto os = std::make_shared<FakeOs>();
    LocalAuthBiometricService service(os);
    EXPECT_TRUE(test::runTask(service.authenticate(QStringLiteral("r"), QStringLiteral("right"))));
    EXPECT_FALSE(test::runTask(service.authenticate(QStringLiteral("r"), QStringLiteral("wrong"))));
    os->throwOnAuthenticate = true;
    EXPECT_FALSE(test::runTask(service.authenticate(QStringLiteral("r"), QStringLiteral("right"))));
}

}  // namespace
}  // namespace qo
