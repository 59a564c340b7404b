#include "platform/secrets/secret_keys.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(SecretKeysTest, BuildsEachName) {
    const struct {
        QString actual;
        const char *expected;
    } cases[] = {
        {SecretKeys::connectionPassword(QStringLiteral("c1")), "conn:c1:password"},
        {SecretKeys::connectionProxyPassword(QStringLiteral("c1")), "conn:c1:proxyPassword"},
        {SecretKeys::connectionWgPrivateKey(QStringLiteral("c1")), "conn:c1:wgPrivateKey"},
        {SecretKeys::keyPrivate(QStringLiteral("k1")), "key:k1:private"},
        {SecretKeys::wgProfilePrivate(QStringLiteral("w1")), "wg:w1:private"},
        {SecretKeys::wgProfilePreshared(QStringLiteral("w1")), "wg:w1:preshared"},
        {SecretKeys::dbPassword(QStringLiteral("host:3306"), QStringLiteral("mysql")), "db:host:3306:mysql"},
        // Ids are inserted unchanged, colons included.
        {SecretKeys::connectionPassword(QStringLiteral("a:b")), "conn:a:b:password"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.actual, QString::fromUtf8(c.expected));
}

TEST(SecretKeysTest, DatabaseKindsOfOneServerAreDistinct) {
    EXPECT_NE(SecretKeys::dbPassword(QStringLiteral("srv"), QStringLiteral("mysql")),
              SecretKeys::dbPassword(QStringLiteral("srv"), QStringLiteral("postgres")));
}

}  // namespace
}  // namespace qo
