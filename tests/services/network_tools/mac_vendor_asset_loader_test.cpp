#include "services/network_tools/mac_vendor_asset_loader.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <zlib.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

QByteArray gzip(const QByteArray &raw) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(raw.size()))) + 32, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    zs.avail_in = uInt(raw.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

class MacVendorAssetLoaderTest : public ::testing::Test {
protected:
    void TearDown() override { MacVendorAssetLoader::reset(); }
};

TEST_F(MacVendorAssetLoaderTest, TwoCallersDuringOneReadShareIt) {
    int reads = 0;
    MacVendorAssetLoader::setReader([&reads]() -> QCoro::Task<QByteArray> {
        ++reads;
        QTimer delay;
        delay.setSingleShot(true);
        delay.start(50);
        co_await delay;
        co_return gzip("001B63\tApple, Inc.\n");
    });
    auto both = []() -> QCoro::Task<std::pair<MacVendorAssetLoader::Table, MacVendorAssetLoader::Table>> {
        auto first = MacVendorAssetLoader::load();
        auto second = MacVendorAssetLoader::load();
        auto a = co_await std::move(first);
        auto b = co_await std::move(second);
        co_return std::pair{a, b};
    };
    const auto [a, b] = runTask(both());
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->size(), 1);
    // Loaded once, kept for the run.
    EXPECT_EQ(runTask(MacVendorAssetLoader::load()), a);
    EXPECT_EQ(MacVendorAssetLoader::loaded(), a);
    EXPECT_EQ(reads, 1);
}

TEST_F(MacVendorAssetLoaderTest, AFailedLoadIsTriedAgainByTheNextCaller) {
    int reads = 0;
    QByteArray next = "this is not gzip";
    MacVendorAssetLoader::setReader([&]() -> QCoro::Task<QByteArray> {
        ++reads;
        co_return next;
    });
    EXPECT_THROW(runTask(MacVendorAssetLoader::load()), MacVendorLoadError);
    EXPECT_FALSE(MacVendorAssetLoader::loaded());

    // A cut-off stream and malformed UTF-8 fail the same way.
    next = gzip("001B63\tApple\n").left(12);
    EXPECT_THROW(runTask(MacVendorAssetLoader::load()), MacVendorLoadError);
    next = gzip("001B63\tBad \xff byte\n");
    EXPECT_THROW(runTask(MacVendorAssetLoader::load()), MacVendorLoadError);

    next = gzip("001B63\tApple, Inc.\n");
    const auto table = runTask(MacVendorAssetLoader::load());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->match(u"00:1b:63:aa:bb:cc"_s)->vendor, u"Apple, Inc."_s);
    EXPECT_EQ(reads, 4);
}

TEST_F(MacVendorAssetLoaderTest, AMissingDataFileFails) {
    qputenv("QO_DATA_DIR", "/nonexistent-quillorbit-data");
    EXPECT_THROW(runTask(MacVendorAssetLoader::load()), MacVendorLoadError);
    qunsetenv("QO_DATA_DIR");
}

TEST_F(MacVendorAssetLoaderTest, TheShippedTableHoldsAllThreeBlockSizes) {
    // The build's own table, made from the IEEE registry extracts.
    qputenv("QO_DATA_DIR", QO_ASSETS_PARENT);
    const auto table = runTask(MacVendorAssetLoader::load());
    qunsetenv("QO_DATA_DIR");
    ASSERT_TRUE(table);
    EXPECT_GT(table->size(), 30000);
    int sizes[10] = {};
    for (auto it = table->prefixes().cbegin(); it != table->prefixes().cend(); ++it) ++sizes[it.key().size()];
    EXPECT_GT(sizes[6], 20000);
    EXPECT_GT(sizes[7], 1000);
    EXPECT_GT(sizes[9], 1000);
    EXPECT_EQ(table->match(u"00:1B:63:00:00:01"_s)->prefix, u"001B63"_s);
}

}  // namespace
}  // namespace qo
