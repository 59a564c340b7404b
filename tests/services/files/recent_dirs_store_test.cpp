// The recent remote folders per connection: order, limit, refused input and loading a box of an
// unexpected shape.

#include "services/files/recent_dirs_store.h"

#include "boxstore/ledra_impl.h"

#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

class RecentDirsStoreTest : public ::testing::Test {
protected:
    BoxPtr box() {
        if (Ledra().homePath().isEmpty()) Ledra().initForApp();
        return runTask(Ledra().openBox(RecentDirsStore::kBoxName));
    }
    test::TempHome home;
};

TEST_F(RecentDirsStoreTest, KeepsTenDistinctFoldersMostRecentFirstAndPersistsThem) {
    RecentDirsStore store;
    runTask(store.init());
    for (const char *p : {"/var/log", "/etc", "/var/log"})
        runTask(store.record(QStringLiteral("k"), QString::fromLatin1(p)));
    EXPECT_EQ(store.dirsFor(QStringLiteral("k")), (QStringList{QStringLiteral("/var/log"), QStringLiteral("/etc")}));
    for (int i = 0; i < 11; ++i) runTask(store.record(QStringLiteral("k"), QStringLiteral("/d%1").arg(i)));
    const QStringList dirs = store.dirsFor(QStringLiteral("k"));
    ASSERT_EQ(dirs.size(), 10);
    EXPECT_EQ(dirs.first(), QStringLiteral("/d10"));
    EXPECT_EQ(dirs.last(), QStringLiteral("/d1"));
    EXPECT_EQ(box()->get(QStringLiteral("k")).toStringList(), dirs) << "the box holds the latest state";
}

TEST_F(RecentDirsStoreTest, RefusesRootRelativePathsAndBlankKeysAndTrimsTheRest) {
    RecentDirsStore store;
    runTask(store.init());
    const struct {
        const char *key;
        const char *path;
    } refused[] = {{"k", "/"}, {"k", "relative/dir"}, {"k", "   "}, {"  ", "/srv"}, {"k", " // "}};
    for (const auto &r : refused) runTask(store.record(QString::fromLatin1(r.key), QString::fromLatin1(r.path)));
    EXPECT_TRUE(store.dirsFor(QStringLiteral("k")).isEmpty());
    EXPECT_TRUE(box()->keys().isEmpty()) << "nothing was written";
    runTask(store.record(QStringLiteral(" k "), QStringLiteral(" /opt/app/ ")));
    runTask(store.record(QStringLiteral("k"), QStringLiteral("/srv//")));
    EXPECT_EQ(store.dirsFor(QStringLiteral("k")), (QStringList{QStringLiteral("/srv"), QStringLiteral("/opt/app")}));
    EXPECT_TRUE(store.dirsFor(QStringLiteral("never")).isEmpty());
}

TEST_F(RecentDirsStoreTest, LoadsAtMostTenValidDistinctPathsAndSkipsOddRecords) {
    QList<BoxValue> stored{BoxValue(QStringLiteral("/a/")), BoxValue(qint64(7)), BoxValue(QStringLiteral("/a")),
                           BoxValue(QStringLiteral("rel")), BoxValue(QStringLiteral("/"))};
    for (int i = 0; i < 12; ++i) stored.append(BoxValue(QStringLiteral("/p%1").arg(i)));
    runTask(box()->put(QStringLiteral("k"), BoxValue(stored)));
    runTask(box()->put(QStringLiteral("not-a-list"), BoxValue(QStringLiteral("/x"))));
    runTask(box()->put(qint64(3), BoxValue(QStringList{QStringLiteral("/int-key")})));
    RecentDirsStore store;
    runTask(store.init());
    QStringList expected{QStringLiteral("/a")};
    for (int i = 0; i < 9; ++i) expected << QStringLiteral("/p%1").arg(i);
    EXPECT_EQ(store.dirsFor(QStringLiteral("k")), expected);
    EXPECT_TRUE(store.dirsFor(QStringLiteral("not-a-list")).isEmpty());
}

}  // namespace
}  // namespace qo
