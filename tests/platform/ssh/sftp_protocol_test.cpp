#include "platform/ssh/sftp_protocol.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qo::sftp;

namespace {

QByteArray be32(quint32 v) {
    return Writer().u32(v).body();
}

}  // namespace

TEST(SftpProtocolTest, FramingTakesWholePacketsOnly) {
    const QByteArray one = Writer().u8(kStatus).u32(7).u32(kOk).string("").string("").packet();
    const QByteArray two = Writer().u8(kData).u32(8).string("abc").packet();
    const QByteArray stream = one + two;
    // Every split point: nothing comes out before a packet is complete.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        const QByteArray part = stream.left(cut);
        qsizetype pos = 0;
        bool error = false;
        int packets = 0;
        while (takePacket(part, pos, error)) ++packets;
        EXPECT_FALSE(error);
        EXPECT_EQ(packets, cut >= stream.size() ? 2 : (cut >= one.size() ? 1 : 0)) << cut;
    }
}

TEST(SftpProtocolTest, FramingRefusesImpossibleLengths) {
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"zero length", be32(0)},
        {"above the limit", be32(kMaxPacket + 1)},
        {"all ones", be32(0xffffffffu) + "xxxx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qsizetype pos = 0;
        bool error = false;
        EXPECT_FALSE(takePacket(c.bytes, pos, error));
        EXPECT_TRUE(error);
        EXPECT_EQ(pos, 0);
    }
}

TEST(SftpProtocolTest, AttributesRoundTrip) {
    Attributes a;
    a.size = 0x1122334455667788ull;
    a.uid = 1000;
    a.gid = 100;
    a.permissions = 0100644;
    a.atime = 1700000000;
    a.mtime = 1700000001;
    Reader r(Writer().attributes(a).body());
    EXPECT_EQ(r.attributes(), a);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(a.isRegularFile());
    EXPECT_FALSE(a.isDirectory());
}

TEST(SftpProtocolTest, ExtendedAttributesAreSkipped) {
    const QByteArray body =
        Writer().u32(kAttrSize | kAttrExtended).u64(42).u32(2).string("a").string("1").string("b").string("2").u32(99).body();
    Reader r(body);
    const Attributes a = r.attributes();
    EXPECT_EQ(a.size, 42u);
    EXPECT_EQ(r.u32(), 99u);
    EXPECT_TRUE(r.ok());
}

TEST(SftpProtocolTest, MalformedFieldsFailTheReader) {
    const auto readString = [](Reader &r) { r.string(); };
    const auto readNames = [](Reader &r) { EXPECT_TRUE(r.names().empty()); };
    const auto readAttributes = [](Reader &r) { r.attributes(); };
    struct Case {
        const char *name;
        QByteArray body;
        std::function<void(Reader &)> read;
    };
    const Case cases[] = {
        {"string longer than the packet", Writer().u32(1000).raw("abc").body(), readString},
        {"name count beyond the packet", Writer().u32(0x10000000).body(), readNames},
        {"truncated entry", Writer().u32(2).string("a").string("a").u32(0).body(), readNames},
        {"attributes cut in the size", Writer().u32(kAttrSize).u32(1).body(), readAttributes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.body);
        c.read(r);
        EXPECT_FALSE(r.ok());
    }
}
