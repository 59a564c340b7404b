// The per-host banner mutes: keys, the in-memory answer, writes in order into the box, what a
// later run reads back, and a box that cannot be opened.

#include "services/host_notices/host_notice_store.h"

#include "boxstore/ledra_impl.h"

#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

class HostNoticeStoreTest : public ::testing::Test {
protected:
    BoxPtr box() {
        if (Ledra().homePath().isEmpty()) Ledra().initForApp();
        return runTask(Ledra().openBox(HostNoticeStore::kBoxName));
    }
    // What the next run of the program sees: the box closed and a new store over it.
    std::unique_ptr<HostNoticeStore> reopen() {
        runTask(box()->close());
        auto store = std::make_unique<HostNoticeStore>();
        runTask(store->init());
        EXPECT_TRUE(store->isPersistent());
        return store;
    }
    test::TempHome home;
};

TEST_F(HostNoticeStoreTest, KeysAreTrimmedNoticeBarHostAndNeedBothParts) {
    const struct {
        const char *notice, *host;
        std::optional<QString> key;
    } cases[] = {
        {"tmux_missing", "web:22", QStringLiteral("tmux_missing|web:22")},
        {" install_key_offer ", " db.example.com:2222 ", QStringLiteral("install_key_offer|db.example.com:2222")},
        {"", "web:22", std::nullopt},
        {"tmux_missing", "   ", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HostNoticeStore::keyOf(QString::fromLatin1(c.notice), QString::fromLatin1(c.host)), c.key)
            << c.notice << " / " << c.host;
    }
}

TEST_F(HostNoticeStoreTest, AMuteCountsAtOnceIsPerNoticeAndHostAndSurvivesARestart) {
    HostNoticeStore store;
    runTask(store.init());
    auto muting = store.mute(HostNoticeStore::kTmuxMissing, QStringLiteral("web:22"));
    EXPECT_TRUE(store.isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("web:22"))) << "before the write ends";
    runTask(std::move(muting));
    EXPECT_FALSE(store.isMuted(HostNoticeStore::kInstallKeyOffer, QStringLiteral("web:22"))) << "the other notice";
    EXPECT_FALSE(store.isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("web:2222"))) << "another port";
    EXPECT_FALSE(store.isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("web.example.com:22"))) << "another name";
    EXPECT_EQ(box()->get(QStringLiteral("tmux_missing|web:22")).toBool(), true);

    const auto next = reopen();
    EXPECT_TRUE(next->isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("web:22")));
    EXPECT_FALSE(next->isMuted(HostNoticeStore::kInstallKeyOffer, QStringLiteral("web:22")));
}

TEST_F(HostNoticeStoreTest, BlankNoticesAndHostsAreNeverMutedNorWritten) {
    HostNoticeStore store;
    runTask(store.init());
    runTask(store.mute(QStringLiteral("  "), QStringLiteral("web:22")));
    runTask(store.mute(HostNoticeStore::kTmuxMissing, QString()));
    EXPECT_FALSE(store.isMuted(QStringLiteral("  "), QStringLiteral("web:22")));
    EXPECT_FALSE(store.isMuted(HostNoticeStore::kTmuxMissing, QString()));
    EXPECT_TRUE(box()->keys().isEmpty());
}

TEST_F(HostNoticeStoreTest, QuickMutesAreWrittenInOrderAndOnlyTrueValuesWithABarCountWhenLoading) {
    runTask(box()->put(QStringLiteral("tmux_missing|old:22"), BoxValue(true)));
    runTask(box()->put(QStringLiteral("tmux_missing|off:22"), BoxValue(false)));
    runTask(box()->put(QStringLiteral("tmux_missing|text:22"), BoxValue(QStringLiteral("true"))));
    runTask(box()->put(QStringLiteral("no-bar-here"), BoxValue(true)));
    runTask(box()->put(qint64(7), BoxValue(true)));
    HostNoticeStore store;
    runTask(store.init());
    EXPECT_TRUE(store.isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("old:22")));
    EXPECT_FALSE(store.isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("off:22")));
    EXPECT_FALSE(store.isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("text:22")));

    // Three mutes started at once all land; the last one completing means all of them did.
    auto first = store.mute(HostNoticeStore::kTmuxMissing, QStringLiteral("a:22"));
    auto second = store.mute(HostNoticeStore::kInstallKeyOffer, QStringLiteral("a:22"));
    auto third = store.mute(HostNoticeStore::kTmuxMissing, QStringLiteral("b:22"));
    runTask(std::move(third));
    for (const char *key : {"tmux_missing|a:22", "install_key_offer|a:22", "tmux_missing|b:22"})
        EXPECT_EQ(box()->get(QString::fromLatin1(key)).toBool(), true) << key;
    runTask(std::move(first));
    runTask(std::move(second));
}

TEST_F(HostNoticeStoreTest, AMuteMadeWhileTheBoxIsStillOpeningIsWrittenOnceItIsOpen) {
    HostNoticeStore store;
    auto opening = store.init();
    runTask(store.mute(HostNoticeStore::kTmuxMissing, QStringLiteral("early:22")));
    runTask(std::move(opening));
    EXPECT_TRUE(store.isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("early:22")));
    ASSERT_TRUE(test::waitUntil([&] { return box()->get(QStringLiteral("tmux_missing|early:22")).toBool(); }));
    EXPECT_TRUE(reopen()->isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("early:22")));
}

TEST_F(HostNoticeStoreTest, ABoxThatCannotBeOpenedLeavesTheMutesInMemoryForTheRun) {
    // A folder where the box file belongs cannot be opened as a box.
    if (Ledra().homePath().isEmpty()) Ledra().initForApp();
    ASSERT_TRUE(QDir(Ledra().homePath()).mkpath(HostNoticeStore::kBoxName + QStringLiteral(".ledra")));
    HostNoticeStore store;
    runTask(store.init());
    EXPECT_FALSE(store.isPersistent());
    runTask(store.mute(HostNoticeStore::kTmuxMissing, QStringLiteral("web:22")));
    EXPECT_TRUE(store.isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("web:22")));
}

}  // namespace
}  // namespace qo
