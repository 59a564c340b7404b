// The in-memory key store: key order, the superseded-entries counter, and undoing write batches
// whose append failed while later batches are still pending.
#include "boxstore/keystore.h"
#include "print_util.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

FramePtr put(const BoxKey &key, const BoxValue &value) { return Frame::valueFrame(key, value); }
FramePtr del(const BoxKey &key) { return Frame::deletion(key); }

BoxValue valueOf(const Keystore &ks, const BoxKey &key) {
    const Frame *f = ks.get(key);
    return f ? f->value : BoxValue(QStringLiteral("<absent>"));
}

TEST(KeystoreTest, KeysIterateIntegersFirstThenTextsByCodeUnits) {
    Keystore ks;
    const QList<BoxKey> inserted{10,
                                 2,
                                 QStringLiteral("b"),
                                 QStringLiteral("a"),
                                 QStringLiteral("B"),
                                 QStringLiteral("ab"),
                                 QString(QChar(0xE9)),
                                 0};
    for (const BoxKey &k : inserted) ks.insert(put(k, 1));
    EXPECT_EQ(ks.getKeys(), (QList<BoxKey>{0, 2, 10, QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("ab"),
                                           QStringLiteral("b"), QString(QChar(0xE9))}));
}

// Loading a file sorts its frames once by the first units of each key; it must end exactly where
// putting the frames in one after another ends: the same keys in the same order, the same values
// and the same counter. The keys tie on their first seven units in every way that matters.
TEST(KeystoreTest, LoadingAFileEndsAsInsertingItsFramesOneByOne) {
    const QString tie = QStringLiteral("prefix7");  // seven units shared by the keys below
    const QChar high(0xD83D), low(0xDE00);           // a surrogate pair sorts by its code units
    const QList<BoxKey> keys{tie,
                             tie + QStringLiteral("b"),
                             tie + QStringLiteral("a"),
                             tie + QStringLiteral("ab"),
                             tie + QChar(0),
                             QStringLiteral("pre") + QChar(0),  // after "pre" in key order
                             QStringLiteral("pre"),
                             QString(QStringLiteral("prefix")) + high + low,
                             QString(QStringLiteral("prefix")) + QChar(0xFFFF),
                             QString(),
                             QStringLiteral("a"),
                             tie + QStringLiteral("0123456789abcy"),  // past two rounds of seven units
                             tie + QStringLiteral("0123456789abcx"),
                             tie + QStringLiteral("0123456789abc"),
                             4294967295LL,
                             0,
                             65536,
                             65535};
    // File order: every key, then some rewritten, some deleted (one twice, one deleted and
    // written again), and a deletion of a key the file never had.
    QList<FramePtr> file;
    for (int i = 0; i < keys.size(); ++i) file << put(keys[i], i);
    file << put(keys[1], 100) << del(keys[2]) << del(keys[2]) << del(keys[4]) << put(keys[4], 104) << put(keys[1], 101)
         << del(keys[14]) << del(QStringLiteral("never")) << put(keys[16], 116) << put(keys[11], 111)
         << put(keys[12], 112) << put(keys[11], 211);

    Keystore oneByOne;
    for (const FramePtr &frame : file) oneByOne.insert(frame);
    Keystore loaded;
    std::vector<IndexableSkipList::LoadItem> items;
    for (const FramePtr &frame : file) items.push_back(IndexableSkipList::prepare(frame));
    loaded.load(std::move(items));

    EXPECT_EQ(loaded.getKeys(), oneByOne.getKeys());
    EXPECT_EQ(loaded.getValues(), oneByOne.getValues());
    EXPECT_EQ(loaded.deletedEntries(), oneByOne.deletedEntries());
    EXPECT_EQ(loaded.length(), keys.size() - 2);
    for (const BoxKey &key : keys) EXPECT_EQ(valueOf(loaded, key), valueOf(oneByOne, key)) << key.displayText().toStdString();
    // The loaded store takes ordinary writes afterwards, in key order.
    loaded.insert(put(tie + QStringLiteral("aa"), 7));
    oneByOne.insert(put(tie + QStringLiteral("aa"), 7));
    EXPECT_EQ(loaded.getKeys(), oneByOne.getKeys());
}

TEST(KeystoreTest, CounterCountsSupersededEntriesOnly) {
    Keystore ks;
    const struct {
        FramePtr frame;
        int counter;
        qsizetype length;
    } steps[] = {
        {put(QStringLiteral("a"), 1), 0, 1},                                    // new key
        {put(QStringLiteral("a"), 2), 1, 1},                                    // overwrite
        {put(QStringLiteral("b"), 1), 1, 2}, {del(QStringLiteral("b")), 2, 1},  // delete of a present key
        {del(QStringLiteral("zz")), 2, 1},                                      // delete of an absent key: nothing
    };
    for (const auto &s : steps) {
        ks.insert(s.frame);
        EXPECT_EQ(ks.deletedEntries(), s.counter) << s.frame->toString().toStdString();
        EXPECT_EQ(ks.length(), s.length);
    }
}

TEST(KeystoreTest, BatchThatChangesNothingIsNotQueued) {
    Keystore ks;
    EXPECT_FALSE(ks.beginTransaction({del(QStringLiteral("x")), del(7)}));
    EXPECT_EQ(ks.pendingTransactions(), 0);
    EXPECT_TRUE(ks.beginTransaction({put(QStringLiteral("x"), 1)}));
    EXPECT_EQ(ks.pendingTransactions(), 1);
}

// Each case: F0 under k (unless absent), then pending batches, then undo of some in order.
TEST(KeystoreTest, UndoLeavesLaterPendingBatchesAsTheyExpect) {
    const QString k = QStringLiteral("k");
    const BoxValue absent(QStringLiteral("<absent>"));

    {
        SCOPED_TRACE("A then B write k; A fails, then B fails");
        Keystore ks;
        ks.insert(put(k, "F0"));
        ks.beginTransaction({put(k, "A")});
        ks.beginTransaction({put(k, "B")});
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), BoxValue("B"));
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), BoxValue("F0"));
    }
    {
        SCOPED_TRACE("A then B write k; A commits, B fails");
        Keystore ks;
        ks.insert(put(k, "F0"));
        ks.beginTransaction({put(k, "A")});
        ks.beginTransaction({put(k, "B")});
        ks.commitTransaction();
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), BoxValue("A"));
    }
    {
        SCOPED_TRACE("A adds new k, B deletes it; A fails: k stays absent, B's undo keeps it absent");
        Keystore ks;
        ks.beginTransaction({put(k, "A")});
        ks.beginTransaction({del(k)});
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), absent);
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), absent);
    }
    {
        SCOPED_TRACE("A deletes k, B writes it again; A fails, then B fails: F0 is back");
        Keystore ks;
        ks.insert(put(k, "F0"));
        ks.beginTransaction({del(k)});
        ks.beginTransaction({put(k, "B")});
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), BoxValue("B"));
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), BoxValue("F0"));
    }
    {
        SCOPED_TRACE("A adds new k, B overwrites it; A fails, then B fails: k is gone");
        Keystore ks;
        ks.beginTransaction({put(k, "A")});
        ks.beginTransaction({put(k, "B")});
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), BoxValue("B"));
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), absent);
    }
    {
        SCOPED_TRACE("one batch writes k twice and fails: F0 is back");
        Keystore ks;
        ks.insert(put(k, "F0"));
        ks.beginTransaction({put(k, "1"), put(k, "2")});
        EXPECT_EQ(valueOf(ks, k), BoxValue("2"));
        ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, k), BoxValue("F0"));
    }
    {
        SCOPED_TRACE("undo keeps the counter");
        Keystore ks;
        ks.insert(put(k, "F0"));
        ks.beginTransaction({put(k, "A")});
        EXPECT_EQ(ks.deletedEntries(), 1);
        ks.cancelTransaction();
        EXPECT_EQ(ks.deletedEntries(), 1);
    }
}

TEST(KeystoreTest, ClearBeforeKeepsLaterBatchesAndForgetsWhatTheClearRemoved) {
    Keystore ks;
    ks.insert(put(QStringLiteral("old"), 1));
    ks.insert(put(QStringLiteral("k"), "F0"));
    const quint64 clearAt = ks.nextSequence();
    ks.beginTransaction({put(QStringLiteral("k"), "after"), put(QStringLiteral("new"), 2)});
    EXPECT_EQ(ks.clearBefore(clearAt), 1);  // "old"; "k" was replaced by the later batch
    EXPECT_EQ(ks.getKeys(), (QList<BoxKey>{QStringLiteral("k"), QStringLiteral("new")}));
    EXPECT_EQ(ks.deletedEntries(), 0);
    // Undoing the later batch must not bring back the cleared F0.
    ks.cancelTransaction();
    EXPECT_EQ(ks.length(), 0);
}

TEST(KeystoreTest, SkipListStaysWithinTwelveLevelsAndFindsEveryKey) {
    IndexableSkipList list;
    for (int i = 0; i < 1000; ++i) {
        const BoxKey key((i * 7919) % 1000);
        EXPECT_EQ(list.insert(key, Frame::valueFrame(key, i)), nullptr);
        EXPECT_LE(list.height(), IndexableSkipList::kMaxLevels);
    }
    EXPECT_EQ(list.length(), 1000);
    qint64 expected = 0;
    for (const FramePtr &f : list) EXPECT_EQ(f->key.toInt(), expected++);
    for (int i = 0; i < 1000; ++i) ASSERT_NE(list.find(i), nullptr) << i;
    for (int i = 0; i < 1000; i += 2) EXPECT_NE(list.remove(i), nullptr);
    EXPECT_EQ(list.remove(0), nullptr);
    EXPECT_EQ(list.length(), 500);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(list.find(i) != nullptr, i % 2 == 1) << i;
    EXPECT_GE(list.height(), 1);
}

}  // namespace
}  // namespace qo
