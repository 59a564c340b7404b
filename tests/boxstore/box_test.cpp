// Boxes on real files: opening, writing, reopening, recovery of damaged files, compaction, clear,
// close, and what happens when the file system fails.
#include "box_fixture.h"
#include "boxstore/binary_reader_impl.h"
#include "boxstore/keystore.h"
#include "boxstore/ledra_error.h"
#include "boxstore/ledra_list_impl.h"
#include "frame_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace qo {
namespace {

using test::encodeFrame;
using test::rawFrame;
using test::registry;
using test::runTask;

// The key -> value content of a box.
QList<std::pair<BoxKey, BoxValue>> contentOf(const BoxPtr &box) {
    QList<std::pair<BoxKey, BoxValue>> out;
    for (const BoxKey &key : box->keys()) out.append({key, box->get(key)});
    return out;
}

template <typename E>
QString failureOf(auto &&task) {
    try {
        runTask(std::move(task));
    } catch (const E &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

// The permission bits of a file, or -1 when it is missing.
int fileMode(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

using BoxTest = test::BoxFixture;

TEST_F(BoxTest, NamesAreCaseInsensitiveAndEntriesSurviveReopening) {
    BoxPtr upper = open(QStringLiteral("Notes"));
    BoxPtr lower = open(QStringLiteral("notes"));
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(upper->name(), QStringLiteral("notes"));
    EXPECT_TRUE(fileExists(QStringLiteral("notes.ledra")));
    EXPECT_TRUE(fileExists(QStringLiteral("notes.lock")));

    const BoxMap record{{QStringLiteral("id"), QStringLiteral("n1")},
                        {QStringLiteral("at"), DateTime::fromMillisecondsSinceEpoch(1700000000123, true)},
                        {QStringLiteral("tags"), QStringList{QStringLiteral("x")}},
                        {QStringLiteral("pinned"), true}};
    BoxEntries entries{{QStringLiteral("b"), record}, {3, 2.5}, {QStringLiteral("a"), nullptr}};
    runTask(upper->putAll(entries));
    runTask(upper->deleteKey(QStringLiteral("a")));

    BoxPtr again = reopen(upper);
    EXPECT_NE(again, upper);
    EXPECT_EQ(again->keys(), (QList<BoxKey>{3, QStringLiteral("b")}));
    EXPECT_EQ(again->get(QStringLiteral("b")), BoxValue(record));
    EXPECT_EQ(again->get(QStringLiteral("b")).toMap().keys().first(), BoxValue(QStringLiteral("id")));
    EXPECT_EQ(again->get(3), BoxValue(2.5));
    EXPECT_FALSE(again->containsKey(QStringLiteral("a")));
    EXPECT_EQ(again->get(QStringLiteral("a"), QStringLiteral("default")), BoxValue(QStringLiteral("default")));
}

TEST_F(BoxTest, ConcurrentOpeningsOfOneNameShareOneBox) {
    auto both = [this]() -> QCoro::Task<std::pair<BoxPtr, BoxPtr>> {
        auto first = engine.openBox(QStringLiteral("shared"));
        auto second = engine.openBox(QStringLiteral("SHARED"));
        BoxPtr a = co_await std::move(first);
        BoxPtr b = co_await std::move(second);
        co_return std::pair{a, b};
    };
    auto [a, b] = runTask(both());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(engine.isBoxOpen(QStringLiteral("Shared")));
    EXPECT_EQ(engine.box(QStringLiteral("shared")), a);
}

TEST_F(BoxTest, WritesChangeMemoryWithinTheCall) {
    BoxPtr box = open(QStringLiteral("box"));
    auto write = box->put(QStringLiteral("k"), QStringLiteral("v"));  // not awaited
    EXPECT_EQ(box->get(QStringLiteral("k")), BoxValue(QStringLiteral("v")));
    auto removal = box->deleteKey(QStringLiteral("k"));
    EXPECT_FALSE(box->containsKey(QStringLiteral("k")));
    runTask(std::move(write));
    runTask(std::move(removal));
    EXPECT_EQ(reopen(box)->length(), 0);
}

TEST_F(BoxTest, DeletingAbsentKeysWritesNothingAndOneCallIsOneFileWrite) {
    BoxPtr box = open(QStringLiteral("box"));
    int appends = 0;
    setBoxFileFaultHook([&](BoxFileOp op, const QString &, qint64 *) {
        if (op == BoxFileOp::Append) ++appends;
        return 0;
    });
    BoxEntries many;
    for (int i = 0; i < 100; ++i) many.append({i, i});
    runTask(box->putAll(many));
    EXPECT_EQ(appends, 1);
    const qsizetype size = readFile(QStringLiteral("box.ledra")).size();
    runTask(box->deleteKey(QStringLiteral("absent")));
    runTask(box->deleteAll({1000, QStringLiteral("nope")}));
    EXPECT_EQ(appends, 1);
    EXPECT_EQ(readFile(QStringLiteral("box.ledra")).size(), size);
    runTask(box->deleteAll({1, 2, 3, 4000}));
    EXPECT_EQ(appends, 2);
    EXPECT_EQ(box->length(), 97);
}

TEST_F(BoxTest, KeysAndValuesThatCouldNotBeReadBackAreRefusedBeforeAnythingChanges) {
    BoxPtr box = open(QStringLiteral("box"));
    runTask(box->put(QStringLiteral("keep"), 1));
    const QByteArray before = readFile(QStringLiteral("box.ledra"));
    const struct {
        const char *name;
        BoxEntries entries;
    } cases[] = {
        {"negative key", {{QStringLiteral("ok"), 1}, {-1, 2}}},
        {"key above 2^32-1", {{QStringLiteral("ok"), 1}, {4294967296LL, 2}}},
        {"key of 256 bytes", {{QStringLiteral("ok"), 1}, {QString(256, QLatin1Char('x')), 2}}},
        {"big integer of 256 digits", {{QStringLiteral("ok"), *BigInteger::parse(QString(256, QLatin1Char('7')))}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(runTask(box->putAll(c.entries)), LedraError);
        EXPECT_FALSE(box->containsKey(QStringLiteral("ok")));
        EXPECT_EQ(readFile(QStringLiteral("box.ledra")), before);
    }
    EXPECT_EQ(box->length(), 1);
}

TEST_F(BoxTest, TextKeysWithLoneSurrogatesFindTheirEntryBeforeAndAfterReopening) {
    BoxPtr box = open(QStringLiteral("box"));
    const QString lone = QStringLiteral("k") + QChar(0xD83D);
    runTask(box->put(lone, QStringLiteral("v") + QChar(0xDE00)));
    EXPECT_EQ(box->get(lone), BoxValue(QStringLiteral("v") + QChar(0xDE00)));
    BoxPtr again = reopen(box);
    EXPECT_EQ(again->keys(), QList<BoxKey>{QStringLiteral("k\uFFFD")});
    EXPECT_EQ(again->get(lone), BoxValue(QStringLiteral("v\uFFFD")));
}

TEST_F(BoxTest, CompactsItselfOnlyPastTheThreshold) {
    const struct {
        int entries;
        int overwrites;
        bool compacts;
    } cases[] = {{1, 60, false}, {1, 61, true}, {1000, 150, false}, {1000, 151, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.overwrites << " overwrites");
        BoxPtr box = open(QStringLiteral("b%1_%2").arg(c.entries).arg(c.overwrites));
        const QString file = box->name() + QStringLiteral(".ledra");
        BoxEntries all;
        for (int i = 0; i < c.entries; ++i) all.append({i, i});
        runTask(box->putAll(all));
        const qsizetype initial = readFile(file).size();
        const qsizetype frame = initial / c.entries;
        for (int i = 0; i < c.overwrites; ++i) runTask(box->put(0, i));
        if (c.compacts) {
            EXPECT_EQ(box->deletedEntries(), 0);
            EXPECT_EQ(readFile(file).size(), initial);
        } else {
            EXPECT_EQ(box->deletedEntries(), c.overwrites);
            EXPECT_EQ(readFile(file).size(), initial + c.overwrites * frame);
        }
        EXPECT_EQ(box->get(0), BoxValue(c.overwrites - 1));
        EXPECT_EQ(reopen(box)->get(0), BoxValue(c.overwrites - 1));
    }
}

TEST_F(BoxTest, CompactedFileHoldsExactlyTheLiveFramesAtTheirOffsets) {
    BoxPtr box = open(QStringLiteral("box"));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i)
            runTask(box->put(QStringLiteral("k%1").arg(i), QString(i * round, QLatin1Char('x'))));
    }
    runTask(box->deleteAll({QStringLiteral("k3"), QStringLiteral("k7")}));
    runTask(box->compact());
    EXPECT_EQ(box->deletedEntries(), 0);
    const QByteArray file = readFile(QStringLiteral("box.ledra"));
    qint64 sum = 0;
    for (const FramePtr &frame : box->keystore().frames()) {
        sum += frame->length;
        BinaryReaderImpl reader(QByteArrayView(file).sliced(frame->offset, frame->length), registry());
        const FramePtr read = reader.readFrame(frame->offset);
        ASSERT_TRUE(read) << frame->toString().toStdString();
        EXPECT_EQ(*read, *frame);
    }
    EXPECT_EQ(file.size(), sum);
    EXPECT_EQ(box->length(), 18);
    // Another compaction reads the frames from their new offsets.
    runTask(box->put(QStringLiteral("k0"), QStringLiteral("last")));
    runTask(box->compact());
    BoxPtr again = reopen(box);
    EXPECT_EQ(again->length(), 18);
    EXPECT_EQ(again->get(QStringLiteral("k19")), BoxValue(QString(38, QLatin1Char('x'))));
    EXPECT_EQ(again->get(QStringLiteral("k0")), BoxValue(QStringLiteral("last")));
}

TEST_F(BoxTest, AppendsQueuedBehindACompactionGoToTheNewFile) {
    BoxPtr box = open(QStringLiteral("box"));
    for (int i = 0; i < 10; ++i) runTask(box->put(QStringLiteral("a"), i));
    auto compaction = box->compact();  // runs on a worker now
    auto write = box->put(QStringLiteral("b"), QStringLiteral("queued"));
    EXPECT_FALSE(write.isReady());
    runTask(std::move(compaction));
    runTask(std::move(write));
    const qsizetype expected = encodeFrame(Frame::valueFrame(QStringLiteral("a"), 9)).size() +
                               encodeFrame(Frame::valueFrame(QStringLiteral("b"), QStringLiteral("queued"))).size();
    EXPECT_EQ(readFile(QStringLiteral("box.ledra")).size(), expected);
    BoxPtr again = reopen(box);
    EXPECT_EQ(contentOf(again), (QList<std::pair<BoxKey, BoxValue>>{{QStringLiteral("a"), 9},
                                                                    {QStringLiteral("b"), QStringLiteral("queued")}}));
}

TEST_F(BoxTest, WritesQueuedAtQuitAreFinishedFirst) {
    BoxPtr box = open(QStringLiteral("box"));
    for (int i = 0; i < 10; ++i) runTask(box->put(QStringLiteral("a"), i));
    auto compaction = box->compact();
    auto write = box->put(QStringLiteral("b"), QStringLiteral("queued"));  // behind the compaction
    EXPECT_FALSE(box->isIdle());
    EXPECT_TRUE(engine.waitForPendingWork());
    EXPECT_TRUE(box->isIdle());
    EXPECT_TRUE(write.isReady());
    // On disk now, without waiting for anything else.
    Keystore onDisk;
    EXPECT_EQ(FrameHelper::framesFromBytes(readFile(QStringLiteral("box.ledra")), onDisk, registry()), -1);
    EXPECT_EQ(onDisk.getKeys(), (QList<BoxKey>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(BoxTest, ClearEmptiesTheFileButKeepsWritesMadeAfterIt) {
    BoxPtr box = open(QStringLiteral("box"));
    BoxEntries twelve;
    for (int i = 0; i < 12; ++i) twelve.append({i, i});
    runTask(box->putAll(twelve));
    runTask(box->put(0, QStringLiteral("again")));
    EXPECT_EQ(runTask(box->clear()), 12);
    EXPECT_EQ(readFile(QStringLiteral("box.ledra")).size(), 0);
    EXPECT_EQ(box->deletedEntries(), 0);
    runTask(box->compact());  // nothing superseded: nothing to do
    EXPECT_EQ(readFile(QStringLiteral("box.ledra")).size(), 0);

    // A clear waiting behind a compaction, with writes made before it completes.
    runTask(box->putAll(twelve));
    runTask(box->put(1, QStringLiteral("superseded")));
    auto compaction = box->compact();
    auto clearing = box->clear();
    EXPECT_EQ(box->length(), 12);  // reads see the old entries until the file is empty
    auto write = box->put(QStringLiteral("after"), 1);
    runTask(std::move(compaction));
    EXPECT_EQ(runTask(std::move(clearing)), 12);
    runTask(std::move(write));
    EXPECT_EQ(box->keys(), QList<BoxKey>{QStringLiteral("after")});
    EXPECT_EQ(reopen(box)->keys(), QList<BoxKey>{QStringLiteral("after")});
}

TEST_F(BoxTest, AClosedBoxRefusesEveryOperation) {
    BoxPtr box = open(QStringLiteral("box"));
    runTask(box->put(1, 1));
    runTask(box->close());
    EXPECT_FALSE(box->isOpen());
    EXPECT_FALSE(engine.isBoxOpen(QStringLiteral("box")));
    EXPECT_FALSE(fileExists(QStringLiteral("box.lock")));
    const QString closed = QStringLiteral("Box has already been closed.");
    auto message = [](auto &&call) {
        try {
            call();
        } catch (const LedraError &e) {
            return e.message();
        }
        return QStringLiteral("<no failure>");
    };
    EXPECT_EQ(message([&] { box->get(1); }), closed);
    EXPECT_EQ(message([&] { box->containsKey(1); }), closed);
    EXPECT_EQ(message([&] { box->keys(); }), closed);
    EXPECT_EQ(message([&] { box->values(); }), closed);
    EXPECT_EQ(message([&] { box->length(); }), closed);
    EXPECT_EQ(failureOf<LedraError>(box->put(1, 2)), closed);
    EXPECT_EQ(failureOf<LedraError>(box->deleteKey(1)), closed);
    EXPECT_EQ(failureOf<LedraError>(box->clear()), closed);
    EXPECT_EQ(failureOf<LedraError>(box->compact()), closed);
    EXPECT_NO_THROW(runTask(box->close()));
    EXPECT_EQ(message([&] { engine.box(QStringLiteral("box")); }),
              QStringLiteral("Box not found. Did you forget to call Ledra.openBox()?"));
    EXPECT_EQ(open(QStringLiteral("box"))->get(1), BoxValue(1));
}

TEST_F(BoxTest, OpeningBeforeInitFailsWithoutCreatingFiles) {
    LedraImpl fresh;
    EXPECT_EQ(failureOf<LedraError>(fresh.openBox(QStringLiteral("box"))),
              QStringLiteral("You need to initialize Ledra or provide a path to store the box."));
    EXPECT_FALSE(fresh.isBoxOpen(QStringLiteral("box")));
    EXPECT_EQ(failureOf<LedraError>(fresh.openBox(QStringLiteral("box"))),
              QStringLiteral("You need to initialize Ledra or provide a path to store the box."));
    EXPECT_EQ(failureOf<LedraError>(engine.openBox(QStringLiteral("../escape"))),
              QStringLiteral("Invalid box name: \"../escape\"."));
}

TEST_F(BoxTest, OpeningRecoversFromInterruptedCompactionsAndDamagedTails) {
    const QByteArray a = encodeFrame(Frame::valueFrame(QStringLiteral("a"), 1));
    const QByteArray b = encodeFrame(Frame::valueFrame(QStringLiteral("b"), 2));
    const QByteArray c = encodeFrame(Frame::valueFrame(QStringLiteral("c"), 3));
    const struct {
        const char *name;
        std::optional<QByteArray> box, copy;
        QList<BoxKey> keys;
        qsizetype size;
        QString logLine;
    } cases[] = {
        {"box file only, damaged tail",
         a + b + "\x01\x02\x03\x04\x05",
         std::nullopt,
         {"a", "b"},
         a.size() + b.size(),
         QStringLiteral("boxstore: Recovering corrupted box.")},
        {"copy only", std::nullopt, c, {"c"}, c.size(), QStringLiteral("boxstore: Restoring compacted file.")},
        {"box file and copy", a, c, {"a"}, a.size(), QString()},
        {"neither", std::nullopt, std::nullopt, {}, 0, QString()},
    };
    int n = 0;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        const QString name = QStringLiteral("r%1").arg(n++);
        if (t.box) writeFile(name + QStringLiteral(".ledra"), *t.box);
        if (t.copy) writeFile(name + QStringLiteral(".ledrac"), *t.copy);
        const qsizetype logBefore = log().size();
        BoxPtr box = open(name);
        EXPECT_EQ(box->keys(), t.keys);
        EXPECT_EQ(readFile(name + QStringLiteral(".ledra")).size(), t.size);
        EXPECT_FALSE(fileExists(name + QStringLiteral(".ledrac")));
        // The recovery line goes on with the name of the file that keeps the cut bytes.
        const QStringList lines = log().mid(logBefore);
        EXPECT_EQ(lines.size(), t.logLine.isEmpty() ? 0 : 1);
        if (!t.logLine.isEmpty() && !lines.isEmpty()) {
            EXPECT_TRUE(lines[0].startsWith(t.logLine)) << lines[0].toStdString();
        }
        // The next write starts where the good frames end.
        runTask(box->put(QStringLiteral("z"), 26));
        EXPECT_EQ(readFile(name + QStringLiteral(".ledra")).size(),
                  t.size + encodeFrame(Frame::valueFrame(QStringLiteral("z"), 26)).size());
        EXPECT_EQ(reopen(box)->get(QStringLiteral("z")), BoxValue(26));
    }
}

// The files of a box hold the user's data (journal, known hosts, command history): made 0600,
// whatever the umask lets through. A box file that already exists keeps its mode, compaction too.
TEST_F(BoxTest, NewFilesAreTheUsersOwnAndExistingOnesKeepTheirMode) {
    const mode_t oldMask = ::umask(022);
    auto modeOf = [&](const QString &file) { return fileMode(path(file)); };
    BoxPtr box = open(QStringLiteral("fresh"));
    for (int i = 0; i < 3; ++i) runTask(box->put(QStringLiteral("k"), i));
    EXPECT_EQ(modeOf(QStringLiteral("fresh.ledra")), 0600);
    EXPECT_EQ(modeOf(QStringLiteral("fresh.lock")), 0600);
    // The copy is looked at just before its flush.
    int copyMode = -2;
    setBoxFileFaultHook([&](BoxFileOp op, const QString &file, qint64 *) {
        if (op == BoxFileOp::CopySync) copyMode = fileMode(file);
        return op == BoxFileOp::Rename ? EIO : 0;
    });
    EXPECT_THROW(runTask(box->compact()), BoxFileError);
    setBoxFileFaultHook({});
    EXPECT_EQ(copyMode, 0600);
    box = reopen(box);
    for (int i = 0; i < 3; ++i) runTask(box->put(QStringLiteral("k"), i));
    runTask(box->compact());
    EXPECT_EQ(modeOf(QStringLiteral("fresh.ledrac")), -1);
    EXPECT_EQ(modeOf(QStringLiteral("fresh.ledra")), 0600);

    writeFile(QStringLiteral("older.ledra"), encodeFrame(Frame::valueFrame(QStringLiteral("a"), 1)));
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("older.ledra")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    BoxPtr older = open(QStringLiteral("older"));
    for (int i = 0; i < 3; ++i) runTask(older->put(QStringLiteral("b"), i));
    runTask(older->compact());
    EXPECT_EQ(modeOf(QStringLiteral("older.ledra")), 0644);
    EXPECT_EQ(reopen(older)->keys(), (QList<BoxKey>{QStringLiteral("a"), QStringLiteral("b")}));
    ::umask(oldMask);
}

// Recovery keeps what it cuts (intact frames behind the damage included) in a file of its own
// beside the box file, and names that file in its console line. The box opens as before.
TEST_F(BoxTest, RecoveryKeepsTheCutBytesInAFileBesideTheBox) {
    const QByteArray a = encodeFrame(Frame::valueFrame(QStringLiteral("a"), 1));
    QByteArray b = encodeFrame(Frame::valueFrame(QStringLiteral("b"), QStringLiteral("beta")));
    const QByteArray c = encodeFrame(Frame::valueFrame(QStringLiteral("c"), 3));
    b[b.size() - 2] = static_cast<char>(b[b.size() - 2] ^ 0x01);
    auto damagedFiles = [&] {
        return QDir(home.path()).entryList({QStringLiteral("box.ledra.damaged-*")}, QDir::Files, QDir::Name);
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        writeFile(QStringLiteral("box.ledra"), a + b + c);
        const qsizetype logBefore = log().size();
        BoxPtr box = open(QStringLiteral("box"));
        EXPECT_EQ(box->keys(), QList<BoxKey>{QStringLiteral("a")});
        EXPECT_EQ(readFile(QStringLiteral("box.ledra")), a);
        // Two recoveries within one second each get a file of their own.
        const QStringList saved = damagedFiles();
        ASSERT_EQ(saved.size(), round + 1);
        const QString newest = saved.last();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^box\\.ledra\\.damaged-\\d{8}T\\d{6}Z(-\\d+)?$"))
                        .match(newest)
                        .hasMatch())
            << newest.toStdString();
        EXPECT_EQ(readFile(newest), b + c);
        EXPECT_EQ(fileMode(path(newest)), 0600);
        EXPECT_EQ(log().mid(logBefore),
                  QStringList{QStringLiteral("boxstore: Recovering corrupted box. The cut bytes are kept in %1.")
                                  .arg(path(newest))});
        runTask(box->close());
    }

    // When the cut bytes cannot be kept, nothing is cut: the box does not open and its file stays.
    writeFile(QStringLiteral("box.ledra"), a + b + c);
    setBoxFileFaultHook([](BoxFileOp op, const QString &, qint64 *limit) {
        if (op != BoxFileOp::DamagedWrite) return 0;
        *limit = 3;
        return ENOSPC;
    });
    EXPECT_THROW(runTask(engine.openBox(QStringLiteral("box"))), BoxFileError);
    setBoxFileFaultHook({});
    EXPECT_EQ(readFile(QStringLiteral("box.ledra")), a + b + c);
    EXPECT_EQ(damagedFiles().size(), 2);
    EXPECT_EQ(open(QStringLiteral("box"))->keys(), QList<BoxKey>{QStringLiteral("a")});
}

// The two recovery lines reach the console with no debug switch set.
TEST_F(BoxTest, RecoveryLinesReachTheConsoleWithoutADebugSwitch) {
    qunsetenv("QO_DEBUG_LOG");
    setDebugLogSink({});
    writeFile(QStringLiteral("cut.ledra"), encodeFrame(Frame::valueFrame(QStringLiteral("a"), 1)) + "\x01\x02\x03");
    writeFile(QStringLiteral("moved.ledrac"), encodeFrame(Frame::valueFrame(QStringLiteral("m"), 1)));

    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    std::fflush(stderr);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    BoxPtr cut = open(QStringLiteral("cut"));
    BoxPtr moved = open(QStringLiteral("moved"));
    std::fflush(stderr);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    captured.seek(0);
    const QString console = QString::fromUtf8(captured.readAll());
    EXPECT_TRUE(console.contains(QStringLiteral("boxstore: Recovering corrupted box. The cut bytes are kept in ")))
        << console.toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("boxstore: Restoring compacted file.\n"))) << console.toStdString();
    EXPECT_EQ(cut->keys(), QList<BoxKey>{QStringLiteral("a")});
    EXPECT_EQ(moved->keys(), QList<BoxKey>{QStringLiteral("m")});
}

TEST_F(BoxTest, DamagedFileOpensWithTheFramesBeforeTheDamage) {
    const QList<FramePtr> frames{Frame::valueFrame(QStringLiteral("a"), QStringLiteral("alpha")),
                                 Frame::valueFrame(7, BoxMap{{QStringLiteral("x"), 1}}),
                                 Frame::deletion(QStringLiteral("a"))};
    QByteArray file;
    QList<qsizetype> starts;
    for (const FramePtr &f : frames) {
        starts << file.size();
        file += encodeFrame(f);
    }
    starts << file.size();
    // The keys each prefix of whole frames leaves.
    const QList<QList<BoxKey>> keysAfter{{}, {"a"}, {7, "a"}, {7}};

    auto check = [&](const QByteArray &damaged, int goodFrames, qsizetype expectedSize, const std::string &what) {
        writeFile(QStringLiteral("cut.ledra"), damaged);
        BoxPtr box = open(QStringLiteral("cut"));
        EXPECT_EQ(box->keys(), keysAfter[goodFrames]) << what;
        EXPECT_EQ(readFile(QStringLiteral("cut.ledra")).size(), expectedSize) << what;
        runTask(box->close());
    };
    for (qsizetype cut = 0; cut <= file.size(); ++cut) {
        int whole = 0;
        while (whole < 3 && starts[whole + 1] <= cut) ++whole;
        check(file.left(cut), whole, starts[whole] == cut ? cut : starts[whole], "cut at " + std::to_string(cut));
    }
    for (qsizetype byte = 0; byte < file.size(); ++byte) {
        QByteArray damaged = file;
        damaged[byte] = static_cast<char>(damaged[byte] ^ (1 << (byte % 8)));
        int frame = 0;
        while (starts[frame + 1] <= byte) ++frame;
        check(damaged, frame, starts[frame], "bit flipped in byte " + std::to_string(byte));
    }
}

TEST_F(BoxTest, UndecodableFrameLeavesTheFileUntouchedAndTheBoxUnopened) {
    const QByteArray file =
        encodeFrame(Frame::valueFrame(QStringLiteral("a"), 1)) + rawFrame(QByteArray::fromHex("0101621400"));
    writeFile(QStringLiteral("bad.ledra"), file);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(failureOf<LedraError>(engine.openBox(QStringLiteral("bad"))),
                  QStringLiteral("Cannot read, unknown typeId: 20. Did you forget to register an adapter?"));
        EXPECT_FALSE(engine.isBoxOpen(QStringLiteral("bad")));
        EXPECT_EQ(readFile(QStringLiteral("bad.ledra")), file);
        EXPECT_FALSE(fileExists(QStringLiteral("bad.lock")));
    }
}

TEST_F(BoxTest, FailedAppendIsUndoneAndCutOffTheFile) {
    BoxPtr box = open(QStringLiteral("box"));
    runTask(box->put(QStringLiteral("k"), QStringLiteral("old")));
    const QByteArray before = readFile(QStringLiteral("box.ledra"));
    // Disk full half way through a batch of three frames: the first frame reached the file.
    setBoxFileFaultHook([](BoxFileOp op, const QString &, qint64 *limit) {
        if (op != BoxFileOp::Append) return 0;
        *limit = 40;
        return ENOSPC;
    });
    BoxEntries batch{{QStringLiteral("n1"), QString(30, QLatin1Char('a'))},
                     {QStringLiteral("k"), QStringLiteral("new")},
                     {QStringLiteral("n2"), 2}};
    EXPECT_THROW(runTask(box->putAll(batch)), BoxFileError);
    EXPECT_EQ(box->get(QStringLiteral("k")), BoxValue(QStringLiteral("old")));
    EXPECT_FALSE(box->containsKey(QStringLiteral("n1")));
    EXPECT_EQ(readFile(QStringLiteral("box.ledra")), before);

    setBoxFileFaultHook({});
    runTask(box->put(QStringLiteral("later"), 1));
    BoxPtr again = reopen(box);
    EXPECT_EQ(again->keys(), (QList<BoxKey>{QStringLiteral("k"), QStringLiteral("later")}));
    EXPECT_EQ(again->get(QStringLiteral("k")), BoxValue(QStringLiteral("old")));
}

TEST_F(BoxTest, AppendThatCannotBeCutOffStopsLaterWrites) {
    BoxPtr box = open(QStringLiteral("box"));
    runTask(box->put(QStringLiteral("k"), QStringLiteral("old")));
    setBoxFileFaultHook([](BoxFileOp op, const QString &, qint64 *limit) {
        if (op == BoxFileOp::Append) {
            *limit = 10;
            return EIO;
        }
        return op == BoxFileOp::Truncate ? EIO : 0;
    });
    EXPECT_THROW(runTask(box->put(QStringLiteral("k"), QStringLiteral("new"))), BoxFileError);
    setBoxFileFaultHook({});
    const QString refused = failureOf<LedraError>(box->put(QStringLiteral("x"), 1));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("The box file could not be cut back after a failed write")))
        << refused.toStdString();
    EXPECT_FALSE(box->containsKey(QStringLiteral("x")));
    EXPECT_EQ(box->get(QStringLiteral("k")), BoxValue(QStringLiteral("old")));
    // The stray bytes are cut off at the next opening.
    BoxPtr again = reopen(box);
    EXPECT_EQ(contentOf(again), (QList<std::pair<BoxKey, BoxValue>>{{QStringLiteral("k"), QStringLiteral("old")}}));
    runTask(again->put(QStringLiteral("x"), 1));
    EXPECT_EQ(reopen(again)->get(QStringLiteral("x")), BoxValue(1));
}

TEST_F(BoxTest, UndoAfterACompactionRestoresAFrameTheNewFileHolds) {
    BoxPtr box = open(QStringLiteral("box"));
    for (int i = 0; i < 5; ++i) runTask(box->put(QStringLiteral("pad"), QString(100 * i, QLatin1Char('p'))));
    runTask(box->put(QStringLiteral("k"), QStringLiteral("v0")));

    // A write begins while a compaction runs and fails after it: the old frame comes back.
    auto compaction = box->compact();
    setBoxFileFaultHook([](BoxFileOp op, const QString &, qint64 *) { return op == BoxFileOp::Append ? ENOSPC : 0; });
    auto failing = box->put(QStringLiteral("k"), QStringLiteral("v1"));
    runTask(std::move(compaction));
    EXPECT_THROW(runTask(std::move(failing)), BoxFileError);
    setBoxFileFaultHook({});
    EXPECT_EQ(box->get(QStringLiteral("k")), BoxValue(QStringLiteral("v0")));

    // A write that is pending (applied to memory, append not yet done) when a compaction starts:
    // the frame it superseded goes into the new file, so its undo finds it there.
    box->keystore().beginTransaction({Frame::valueFrame(QStringLiteral("k"), QStringLiteral("v2"))});
    runTask(box->compact());
    box->keystore().cancelTransaction();
    EXPECT_EQ(box->get(QStringLiteral("k")), BoxValue(QStringLiteral("v0")));

    // Compacting again copies k from where the last compaction put it.
    runTask(box->put(QStringLiteral("pad"), 2));
    runTask(box->compact());
    BoxPtr again = reopen(box);
    EXPECT_EQ(contentOf(again), (QList<std::pair<BoxKey, BoxValue>>{{QStringLiteral("k"), QStringLiteral("v0")},
                                                                    {QStringLiteral("pad"), 2}}));
}

TEST_F(BoxTest, CompactionFlushesTheCopyBeforeTheRenameAndTheFolderAfter) {
    BoxPtr box = open(QStringLiteral("box"));
    for (int i = 0; i < 3; ++i) runTask(box->put(QStringLiteral("k"), i));
    QStringList ops;
    setBoxFileFaultHook([&](BoxFileOp op, const QString &path, qint64 *) {
        const char *names[] = {"lock",      "read",   "append",      "truncate",     "copy-write",
                               "copy-sync", "rename", "folder-sync", "damaged-write"};
        ops << QString::fromLatin1(names[static_cast<int>(op)]) + QLatin1Char(' ') + QFileInfo(path).fileName();
        return 0;
    });
    runTask(box->compact());
    const QString folder = QFileInfo(home.path()).fileName();
    EXPECT_EQ(ops, (QStringList{QStringLiteral("copy-write box.ledrac"), QStringLiteral("copy-sync box.ledrac"),
                                QStringLiteral("rename box.ledrac"), QStringLiteral("folder-sync ") + folder}));
}

TEST_F(BoxTest, FailedCompactionLeavesTheBoxFileAndStopsCompacting) {
    const struct {
        const char *name;
        BoxFileOp failing;
        bool replaced;  // the copy had already replaced the box file
    } cases[] = {
        {"copy write", BoxFileOp::CopyWrite, false},
        {"copy flush", BoxFileOp::CopySync, false},
        {"rename", BoxFileOp::Rename, false},
        {"folder flush", BoxFileOp::FolderSync, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxPtr box = open(QStringLiteral("f%1").arg(n++));
        const QString file = box->name() + QStringLiteral(".ledra");
        for (int i = 0; i < 3; ++i) runTask(box->put(QStringLiteral("k"), i));
        const QByteArray before = readFile(file);
        setBoxFileFaultHook([&](BoxFileOp op, const QString &, qint64 *) { return op == c.failing ? EIO : 0; });
        EXPECT_THROW(runTask(box->compact()), BoxFileError);
        setBoxFileFaultHook({});
        EXPECT_EQ(readFile(file) == before, !c.replaced);
        // No partial copy is left to take the room the next writes need.
        EXPECT_FALSE(fileExists(box->name() + QStringLiteral(".ledrac")));
        EXPECT_EQ(box->get(QStringLiteral("k")), BoxValue(2));
        // Writes go on (into whichever file is the box file now); compaction does not run again.
        runTask(box->put(QStringLiteral("k"), 3));
        const qsizetype size = readFile(file).size();
        runTask(box->compact());
        EXPECT_EQ(readFile(file).size(), size);
        BoxPtr again = reopen(box);
        EXPECT_EQ(again->get(QStringLiteral("k")), BoxValue(3));
        EXPECT_FALSE(fileExists(box->name() + QStringLiteral(".ledrac")));
    }
}

TEST_F(BoxTest, TheBoxFolderIsMadeForItsOwnerOnly) {
    LedraImpl engine2;
    engine2.init(path(QStringLiteral("new/documents")));
    const mode_t oldMask = ::umask(022);
    BoxPtr box = runTask(engine2.openBox(QStringLiteral("b")));
    ::umask(oldMask);
    EXPECT_EQ(fileMode(path(QStringLiteral("new"))), 0700);
    EXPECT_EQ(fileMode(path(QStringLiteral("new/documents"))), 0700);
    runTask(box->close());
}

TEST_F(BoxTest, AWriteWhoseCompactionFailsIsStoredAndLeavesNoCopy) {
    BoxPtr box = open(QStringLiteral("box"));
    for (int i = 0; i <= 60; ++i) runTask(box->put(QStringLiteral("k"), i));
    // The disk fills up part way through the copy.
    setBoxFileFaultHook([](BoxFileOp op, const QString &, qint64 *limit) {
        if (op != BoxFileOp::CopyWrite) return 0;
        *limit = 5;
        return ENOSPC;
    });
    runTask(box->put(QStringLiteral("k"), 61));  // the 61st overwrite starts a compaction
    setBoxFileFaultHook({});
    EXPECT_EQ(box->get(QStringLiteral("k")), BoxValue(61));
    EXPECT_EQ(box->deletedEntries(), 61) << "the compaction did not run through";
    EXPECT_FALSE(fileExists(QStringLiteral("box.ledrac")));
    EXPECT_EQ(reopen(box)->get(QStringLiteral("k")), BoxValue(61));
}

TEST_F(BoxTest, CompactionOfAFileShorterThanItsFramesFails) {
    BoxPtr box = open(QStringLiteral("box"));
    for (int i = 0; i < 3; ++i) runTask(box->put(QStringLiteral("k"), i));
    QFile::resize(path(QStringLiteral("box.ledra")), 10);  // cut behind the engine's back
    EXPECT_EQ(failureOf<LedraError>(box->compact()), QStringLiteral("Could not compact box: Unexpected EOF."));
    EXPECT_EQ(box->get(QStringLiteral("k")), BoxValue(2));
    EXPECT_TRUE(box->isOpen());
}

TEST_F(BoxTest, ReferenceListsReadAsEmptyWhileTheirKeysAreAbsent) {
    LedraImpl &global = Ledra();
    global.init(home.path());
    // "refs" holds a reference list naming box "people" with keys "p1" and 2.
    writeFile(QStringLiteral("refs.ledra"),
              rawFrame(QByteArray::fromHex("01 01 72 0C 02000000 06 70656F706C65 01 02 7031 00 02000000")));
    BoxPtr refs = runTask(global.openBox(QStringLiteral("refs")));
    const BoxValue value = refs->get(QStringLiteral("r"));
    ASSERT_TRUE(value.isRefList());
    EXPECT_EQ(value.refList()->boxName(), QStringLiteral("people"));
    EXPECT_EQ(value.refList()->keys(), (QList<BoxKey>{QStringLiteral("p1"), 2}));
    try {
        value.refList()->length();
        ADD_FAILURE() << "resolved without its box";
    } catch (const LedraError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("To use this list, you have to open the box \"people\" first."));
    }
    BoxPtr people = runTask(global.openBox(QStringLiteral("people")));
    EXPECT_EQ(value.refList()->length(), 0);
    EXPECT_TRUE(value.toList().isEmpty());
    // Written back, it keeps its box name and resolves to nothing.
    runTask(refs->put(QStringLiteral("copy"), value));
    runTask(people->put(2, QStringLiteral("someone")));
    EXPECT_THROW(value.refList()->length(), LedraError);
    EXPECT_THROW(runTask(refs->put(QStringLiteral("again"), value)), LedraError);
    BoxPtr again = reopen(refs);
    EXPECT_EQ(again->get(QStringLiteral("copy")).refList()->boxName(), QStringLiteral("people"));
    EXPECT_TRUE(again->get(QStringLiteral("copy")).refList()->keys().isEmpty());
}

}  // namespace
}  // namespace qo
