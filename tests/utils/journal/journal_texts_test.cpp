#include "utils/journal/journal_texts.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

TEST(JournalTextsTest, FormatsSessionDurations) {
    const struct {
        std::chrono::milliseconds duration;
        const char *expected;
    } cases[] = {
        {42s, "00:42"}, {3599s, "59:59"}, {3725s, "1:02:05"}, {0s, "00:00"}, {-5s, "00:00"},
        {1999ms, "00:01"}, {36000s, "10:00:00"},
    };
    for (const auto &c : cases) EXPECT_EQ(disconnectedText(c.duration), QString::fromUtf8(c.expected));
}

SSHConnection connection() {
    SSHConnection c;
    c.id = u"c1"_s;
    c.name = u"web"_s;
    c.host = u"h1"_s;
    c.port = 22;
    c.username = u"root"_s;
    return c;
}

TEST(JournalTextsTest, DescribesConnectionChanges) {
    const ConnectionNameFn names = [](const QString &id) { return id == u"j1"_s ? u"bastion"_s : id; };
    SSHConnection before = connection();

    SSHConnection portOnly = before;
    portOnly.port = 2222;
    EXPECT_EQ(connectionEditedFields(before, portOnly), QStringList{u"port"_s});
    EXPECT_EQ(connectionEditedText(before, portOnly, names), u"22 → 2222"_s);

    SSHConnection withJump = before;
    withJump.proxyJumpId = u"j1"_s;
    EXPECT_EQ(connectionEditedText(withJump, before, names), u"bastion → —"_s);
    EXPECT_EQ(connectionEditedText(withJump, before), u"j1 → —"_s);

    SSHConnection several = before;
    several.host = u"h2"_s;
    several.username = u"admin"_s;
    EXPECT_EQ(connectionEditedFields(before, several), (QStringList{u"host"_s, u"username"_s}));
    EXPECT_EQ(connectionEditedText(before, several), u"h1 → h2 · root → admin"_s);

    SSHConnection renamed = before;
    renamed.name = u"other"_s;
    EXPECT_EQ(connectionEditedText(before, renamed, names), std::nullopt);
}

TEST(JournalTextsTest, BuildsFilePayloads) {
    EXPECT_EQ(sftpJournalPayload(JournalKind::sftpRename, u"/a"_s, {}, false, {}, u"/b"_s),
              (JournalPayload{{{u"from"_s, u"/a"_s}, {u"to"_s, u"/b"_s}}, u"/a → /b"_s}));
    EXPECT_EQ(sftpJournalPayload(JournalKind::sftpUpload, u"/f"_s, 10),
              (JournalPayload{{{u"path"_s, u"/f"_s}, {u"bytes"_s, u"10"_s}}, u"/f"_s}));
    EXPECT_EQ(sftpJournalPayload(JournalKind::sftpDownload, u"/f"_s),
              (JournalPayload{{{u"path"_s, u"/f"_s}}, u"/f"_s}));
    EXPECT_EQ(sftpJournalPayload(JournalKind::sftpDelete, u"/d"_s, {}, true),
              (JournalPayload{{{u"path"_s, u"/d"_s}, {u"dir"_s, u"1"_s}}, u"/d"_s}));
    EXPECT_EQ(sftpJournalPayload(JournalKind::sftpChmod, u"/f"_s, {}, false, u"644"_s),
              (JournalPayload{{{u"path"_s, u"/f"_s}, {u"mode"_s, u"644"_s}}, u"/f"_s}));
    EXPECT_EQ(sftpJournalPayload(JournalKind::sftpMkdir, u"/m"_s, 5),
              (JournalPayload{{{u"path"_s, u"/m"_s}}, u"/m"_s}));
}

TEST(JournalTextsTest, RefusesMisusedFilePayloads) {
    const struct {
        JournalKind kind;
        const char *argument;
    } cases[] = {
        {JournalKind::sftpRename, "to"},
        {JournalKind::sftpChmod, "mode"},
        {JournalKind::connected, "kind"},
        {JournalKind::manual, "kind"},
    };
    for (const auto &c : cases) {
        try {
            sftpJournalPayload(c.kind, u"/x"_s);
            ADD_FAILURE() << c.argument;
        } catch (const JournalArgumentError &e) {
            EXPECT_EQ(e.argument(), QString::fromUtf8(c.argument));
            if (e.argument() == u"kind"_s) {
                EXPECT_EQ(e.message(), u"no es un evento de ficheros (grupo files)"_s);
            }
        }
    }
}

TEST(JournalTextsTest, BuildsOtherPayloads) {
    Tunnel t{u"t1"_s, u"db"_s, TunnelType::dynamic, 1080, std::nullopt, std::nullopt, u"c1"_s};
    EXPECT_EQ(tunnelJournalPayload(t, u"127.0.0.1:1080"_s),
              (JournalPayload{{{u"tunnelId"_s, u"t1"_s}, {u"type"_s, u"dynamic"_s}, {u"endpoint"_s, u"127.0.0.1:1080"_s}},
                              u"db"_s}));
    EXPECT_EQ(tunnelJournalPayload(t, u""_s).meta.size(), 2);
    EXPECT_EQ(recordingJournalPayload(u"/home/u/Documents/recordings/s1.txt"_s, 99),
              (JournalPayload{{{u"bytes"_s, u"99"_s}}, u"s1.txt"_s}));
    EXPECT_EQ(recordingJournalPayload(u"C:\\rec\\s2.txt"_s).text, u"s2.txt"_s);
    EXPECT_EQ(recordingJournalPayload(u"plain"_s), (JournalPayload{{}, u"plain"_s}));
    EXPECT_EQ(vncJournalPayload(u"h"_s, 5900), (JournalPayload{{{u"host"_s, u"h"_s}, {u"port"_s, u"5900"_s}}, u"h:5900"_s}));
    EXPECT_EQ(wolJournalPayload(u"10.0.0.255"_s, u"NAS"_s), (JournalPayload{{{u"destination"_s, u"10.0.0.255"_s}}, u"NAS"_s}));
}

}  // namespace
}  // namespace qo
