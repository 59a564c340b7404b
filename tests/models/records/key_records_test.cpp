#include "models/records/known_host.h"
#include "models/records/ssh_key_pair.h"

#include "models/records/record_cases.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::kAbsent;

SSHKeyPair key() {
    return SSHKeyPair{u"k1"_s, u"laptop"_s, u"ssh-ed25519 AAAA me"_s, u"-----BEGIN-----"_s, u"ed25519"_s,
                      u"SHA256:abc"_s, DateTime::fromMicrosecondsSinceEpoch(1714557600000000, true),
                      SshKeySource::imported};
}

TEST(KeyRecordTest, RoundTripsWithoutThePrivateKey) {
    const BoxMap map = key().toMap();
    EXPECT_EQ(test::keysOf(map), test::split("id,name,publicKey,type,fingerprint,createdAt"));
    SSHKeyPair expected = key();
    expected.privateKey.reset();
    EXPECT_EQ(SSHKeyPair::fromMap(map), expected);
    EXPECT_EQ(enumText(SshKeySource::discovered), u"SshKeySource.discovered"_s);
}

TEST(KeyRecordTest, ReadsKeys) {
    using K = SSHKeyPair;
    test::runReaderCases<K>(key().toMap(), {
        {"type absent", "type", kAbsent, [](const K &k) { return k.type == u"rsa"_s; }},
        {"type null", "type", nullptr, [](const K &k) { return k.type == u"rsa"_s; }},
        {"type number", "type", 1, {}},
        {"publicKey absent", "publicKey", kAbsent, [](const K &k) { return k.publicKey.isEmpty(); }},
        {"publicKey number", "publicKey", 1, {}},
        {"fingerprint null", "fingerprint", nullptr, [](const K &k) { return !k.fingerprint; }},
        {"fingerprint list", "fingerprint", BoxValue(QStringList{u"x"_s}), {}},
        {"createdAt absent", "createdAt", kAbsent, {}},
        {"createdAt not ISO", "createdAt", "today", {}},
        {"id number", "id", 1, {}},
        {"name absent", "name", kAbsent, {}},
        {"old privateKey left in the map", "privateKey", "PEM", [](const K &k) { return !k.privateKey; }},
    });
}

KnownHost host() {
    return KnownHost{u"example.org"_s, 2222, u"ssh-ed25519"_s, u"MD5:0a:1b"_s,
                     DateTime::fromMillisecondsSinceEpoch(1000, true), DateTime::fromMillisecondsSinceEpoch(2000, true)};
}

TEST(KnownHostRecordTest, RoundTripsAndReadsKeys) {
    const BoxMap map = host().toMap();
    EXPECT_EQ(test::keysOf(map), test::split("host,port,hostKeyType,fingerprint,firstSeen,lastSeen"));
    EXPECT_EQ(KnownHost::fromMap(map), host());
    EXPECT_EQ(host().key(), u"example.org:2222"_s);
    using H = KnownHost;
    test::runReaderCases<H>(map, {
        {"port text", "port", "22", {}},
        {"port absent", "port", kAbsent, {}},
        {"lastSeen absent", "lastSeen", kAbsent, [](const H &h) { return !h.lastSeen; }},
        {"lastSeen null", "lastSeen", nullptr, [](const H &h) { return !h.lastSeen; }},
        {"lastSeen number", "lastSeen", 5, {}},
        {"lastSeen not ISO", "lastSeen", "later", {}},
        {"firstSeen absent", "firstSeen", kAbsent, {}},
        {"hostKeyType null", "hostKeyType", nullptr, {}},
        {"fingerprint number", "fingerprint", 1, {}},
        {"host absent", "host", kAbsent, {}},
    });
    EXPECT_EQ(enumText(HostKeyVerdict::mismatch), u"HostKeyVerdict.mismatch"_s);
}

}  // namespace
}  // namespace qo
