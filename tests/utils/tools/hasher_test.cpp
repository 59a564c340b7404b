// Digests of texts and files, reading checksums out of pasted lines, and comparing them.

#include "utils/tools/hasher.h"

#include "support/qt_print.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

const QString kAbc256 = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

TEST(HasherTest, TextIsHashedAsItsUtf8BytesExactlyAsGiven) {
    const HashResults empty = Hasher::textAll(QString());
    EXPECT_EQ(empty.at(HashAlgo::md5), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(empty.at(HashAlgo::sha1), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(empty.at(HashAlgo::sha256), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_TRUE(empty.at(HashAlgo::sha512).startsWith(QStringLiteral("cf83e1357eefb8bdf1542850d66d8007")));
    const HashResults abc = Hasher::textAll(QStringLiteral("abc"));
    EXPECT_EQ(abc.at(HashAlgo::md5), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(abc.at(HashAlgo::sha1), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(abc.at(HashAlgo::sha256), kAbc256);
    EXPECT_NE(Hasher::textAll(QStringLiteral("abc\n")).at(HashAlgo::sha256), kAbc256);
    EXPECT_EQ(Hasher::textAll(QStringLiteral("é")), Hasher::bytesAll(QByteArray("\xc3\xa9")));
    int order = 0;
    for (const auto &[algo, digest] : abc) {
        EXPECT_EQ(int(algo), order++);
        EXPECT_EQ(digest.size(), hashAlgoHexLength(algo));
    }
}

TEST(HasherTest, AFileIsReadOnceWithTheFourDigestsSideBySide) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QByteArray data;
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) data += char(i * 7);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    const HashResults results = runTask(Hasher::hashFileAll(path));
    EXPECT_EQ(results, Hasher::bytesAll(data));

    EXPECT_THROW(runTask(Hasher::hashFileAll(dir.filePath(QStringLiteral("missing")))), std::runtime_error);
    auto cancel = std::make_shared<std::atomic_bool>(true);
    EXPECT_THROW(runTask(Hasher::hashFileAll(path, cancel)), std::runtime_error);
}

TEST(HasherTest, ChecksumsAreFoundInBareGnuAndBsdLines) {
    const QString upper = kAbc256.toUpper();
    struct Row {
        QString text;
        std::optional<QString> hash;
    };
    const Row rows[] = {
        {kAbc256 + QStringLiteral("  notes.txt"), kAbc256},
        {QStringLiteral("SHA256 (notes.txt) = ") + upper, kAbc256},
        {QStringLiteral("\\") + kAbc256 + QStringLiteral("  dir\\nname"), kAbc256},
        {kAbc256 + QStringLiteral("*notes.txt"), kAbc256},
        {kAbc256 + QStringLiteral(" *notes.txt"), kAbc256},
        {QStringLiteral("*") + kAbc256, std::nullopt},
        {kAbc256.left(30), std::nullopt},
        {kAbc256.left(33), std::nullopt},
        {QStringLiteral("first\r\nsecond\r") + kAbc256, kAbc256},
        {QStringLiteral("  \n\t "), std::nullopt},
        {QString(), std::nullopt},
        // Two on one line: the first word wins, unless "= " comes first in the reading.
        {QStringLiteral("d41d8cd98f00b204e9800998ecf8427e ") + kAbc256, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")},
        {QStringLiteral("d41d8cd98f00b204e9800998ecf8427e = ") + kAbc256, kAbc256},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(Hasher::extractHash(row.text), row.hash);
    }
}

TEST(HasherTest, ComparisonsUseTheExtractedChecksums) {
    EXPECT_FALSE(Hasher::matches(QStringLiteral("no hash"), QStringLiteral("none here")));
    EXPECT_TRUE(Hasher::matches(kAbc256.toUpper(), QStringLiteral("SHA256 (x) = ") + kAbc256));
    const HashResults abc = Hasher::textAll(QStringLiteral("abc"));
    EXPECT_EQ(Hasher::whichMatches(QStringLiteral("900150983CD24FB0D6963F7D28E17F72"), abc), HashAlgo::md5);
    EXPECT_EQ(Hasher::whichMatches(kAbc256 + QStringLiteral("  abc.txt"), abc), HashAlgo::sha256);
    EXPECT_EQ(Hasher::whichMatches(QString(40, QLatin1Char('0')), abc), std::nullopt);
}

}  // namespace
}  // namespace qo
