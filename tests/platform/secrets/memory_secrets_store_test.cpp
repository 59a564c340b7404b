#include "platform/secrets/memory_secrets_store.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

TEST(MemorySecretsStoreTest, ReadsWritesAndRemoves) {
    MemorySecretsStore store;
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), std::nullopt);
    runTask(store.write(QStringLiteral("k"), QStringLiteral("v1")));
    runTask(store.write(QStringLiteral("k"), QStringLiteral("v2")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), QStringLiteral("v2"));
    runTask(store.write(QStringLiteral("empty"), QString()));
    EXPECT_EQ(runTask(store.read(QStringLiteral("empty"))), QString());
    runTask(store.remove(QStringLiteral("k")));
    runTask(store.remove(QStringLiteral("k")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), std::nullopt);
}

}  // namespace
}  // namespace qo
