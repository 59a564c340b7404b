#include "utils/files/archive_names.h"
#include "utils/files/remote_path.h"
#include "utils/files/sftp_follow.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace qo;

namespace {

struct Case2 {
    const char *a;
    const char *b;
    const char *expected;
};

}  // namespace

TEST(RemotePathTest, JoinFollowsPosixRulesOnly) {
    const Case2 cases[] = {
        {"/home/u", "/etc", "/etc"}, {"", ".", "/"},   {"/srv", ".", "/srv"}, {"/a/b", "..", "/a"},
        {"/", "x", "/x"},            {"", "x", "/x"},  {"/a/", "b", "/a/b"}, {"/a", "", "/a/"},
        {"/a//", "b", "/a//b"},      {"/a", "b/../c/", "/a/b/../c/"},        {"C:\\x", "y", "C:\\x/y"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RemotePath::join(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), QString::fromUtf8(c.expected))
            << c.a << " + " << c.b;
    }
}

TEST(RemotePathTest, ParentClimbsOneLevel) {
    const std::pair<const char *, const char *> cases[] = {
        {"", "/"}, {"/", "/"}, {"/a", "/"}, {"/a/b/", "/a"}, {"name", "/"}, {"a/b", "a"}, {"/a/b/c", "/a/b"},
    };
    for (const auto &[path, expected] : cases) {
        EXPECT_EQ(RemotePath::parent(QString::fromUtf8(path)), QString::fromUtf8(expected)) << path;
    }
}

TEST(RemotePathTest, FormatBytesChoosesTheUnitBeforeRounding) {
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1152, "1.13 KB"},  // an exact half rounds up
        {1536, "1.50 KB"},
        {10240, "10.0 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.00 MB"},
        {20971520, "20.0 MB"},
        {qint64(1) << 50, "1024.0 TB"},
        {-5, "-5 B"},
    };
    for (const auto &[n, expected] : cases) EXPECT_EQ(formatBytes(n), QString::fromUtf8(expected)) << n;
}

TEST(RemotePathTest, LocalFileNameDropsSeparatorsAndControlCharacters) {
    const std::pair<const char *, const char *> cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", ".....bashrc"},
        {"a/b\\c", "abc"},
        {"line\nbreak\r\x01\x7f.txt", "linebreak.txt"},
        {"..", "download"},
        {"/", "download"},
        {"", "download"},
        {"caf\xc3\xa9 \xe2\x9c\x93.txt", "caf\xc3\xa9 \xe2\x9c\x93.txt"},
    };
    for (const auto &[in, expected] : cases) {
        EXPECT_EQ(localFileNameFor(QString::fromUtf8(in)), QString::fromUtf8(expected)) << in;
    }
    // C1 controls (U+0085, next line) go too.
    EXPECT_EQ(localFileNameFor(QStringLiteral("a\u0085b")), QStringLiteral("ab"));
}

TEST(RemotePathTest, PreferredFollowDir) {
    EXPECT_EQ(preferredFollowDir(true, QStringLiteral("  /var/log\n")), QStringLiteral("/var/log"));
    EXPECT_EQ(preferredFollowDir(true, QStringLiteral(" \t\n")), std::nullopt);
    EXPECT_EQ(preferredFollowDir(true, std::nullopt), std::nullopt);
    EXPECT_EQ(preferredFollowDir(false, QStringLiteral("/var/log")), std::nullopt);
}

TEST(ArchiveNamesTest, FormatForName) {
    const std::pair<const char *, std::optional<ArchiveFormat>> cases[] = {
        {"Backup.TAR.GZ", ArchiveFormat::tarGz}, {"x.tgz", ArchiveFormat::tarGz}, {"a.TGZ", ArchiveFormat::tarGz},
        {"x.ZIP", ArchiveFormat::zip},           {"x.tar", ArchiveFormat::tar},   {"x.gz", std::nullopt},
        {"x.tar.bz2", std::nullopt},             {"zip", std::nullopt},           {"", std::nullopt},
    };
    for (const auto &[name, expected] : cases) EXPECT_EQ(formatForName(QString::fromUtf8(name)), expected) << name;
}

TEST(ArchiveNamesTest, FolderAndUploadNames) {
    EXPECT_EQ(folderArchiveName(QStringLiteral("logs"), ArchiveFormat::tarGz), QStringLiteral("logs.tar.gz"));
    EXPECT_EQ(folderArchiveName(QStringLiteral("logs"), ArchiveFormat::zip), QStringLiteral("logs.zip"));
    EXPECT_EQ(uploadArchiveName(1766030400123, ArchiveFormat::zip), QStringLiteral("archive-1766030400123.zip"));
    EXPECT_EQ(uploadArchiveName(1766030400123, ArchiveFormat::tarGz), QStringLiteral("archive-1766030400123.tar.gz"));
}
