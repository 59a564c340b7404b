// Packing and unpacking in memory, writing entries under a chosen folder, and what other tools
// (bsdtar, unzip) make of the archives we write.

#include "services/sftp/archive_destination.h"
#include "services/sftp/archive_service.h"

#include "support/qt_print.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include <archive.h>
#include <archive_entry.h>

using namespace qo;

namespace {

const ArchiveFormat kFormats[] = {ArchiveFormat::zip, ArchiveFormat::tar, ArchiveFormat::tarGz};

ArchiveEntries sampleEntries() {
    ArchiveEntries e;
    e.put(QStringLiteral("logs/a/b.txt"), "bee\n");
    e.put(QStringLiteral("logs/c.txt"), QByteArray(70000, 'c'));
    e.put(QStringLiteral("logs/empty"), QByteArray());
    e.put(QStringLiteral("logs/caf\u00e9 \u2713.txt"), "unicode name");
    return e;
}

struct RunResult {
    int exitCode = -1;
    QByteArray out;
};

RunResult run(const QString &program, const QStringList &args, const QString &dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError()};
}

QByteArray readLocal(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A hand-made archive with entries our own packer would never write (folders, links, "..").
QByteArray rawArchive(ArchiveFormat format,
                      const std::vector<std::tuple<const char *, unsigned, QByteArray>> &entries) {
    struct archive *a = archive_write_new();
    if (format == ArchiveFormat::zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        if (format == ArchiveFormat::tarGz) archive_write_add_filter_gzip(a);
    }
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto &[name, type, data] : entries) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        archive_entry_set_filetype(e, type);
        archive_entry_set_perm(e, 0644);
        if (type == AE_IFLNK) archive_entry_set_symlink(e, "/etc/passwd");
        archive_entry_set_size(e, type == AE_IFREG ? data.size() : 0);
        archive_write_header(a, e);
        if (type == AE_IFREG) archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), qsizetype(used));
}

}  // namespace

TEST(ArchiveServiceTest, PackingAndUnpackingGivesBackNamesOrderAndBytes) {
    const ArchiveEntries entries = sampleEntries();
    for (ArchiveFormat format : kFormats) {
        SCOPED_TRACE(archiveExtension(format).toStdString());
        const ArchiveEntries back = extractArchive(createArchive(entries, format), format);
        EXPECT_EQ(back.names(), entries.names());
        for (const auto &[name, bytes] : entries) EXPECT_EQ(back.value(name), bytes) << name.toStdString();
        // An empty map gives a valid empty archive.
        EXPECT_TRUE(extractArchive(createArchive(ArchiveEntries(), format), format).isEmpty());
    }
}

TEST(ArchiveServiceTest, OtherToolsReadWhatWeWrite) {
    QTemporaryDir dir;
    const ArchiveEntries entries = sampleEntries();
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    ASSERT_FALSE(bsdtar.isEmpty()) << "bsdtar (libarchive-tools) is needed";
    ASSERT_FALSE(unzip.isEmpty()) << "unzip is needed";
    for (ArchiveFormat format : kFormats) {
        SCOPED_TRACE(archiveExtension(format).toStdString());
        const QString name = QStringLiteral("out.") + archiveExtension(format);
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(createArchive(entries, format));
        f.close();
        const QString into = dir.filePath(QStringLiteral("x-") + archiveExtension(format));
        QDir().mkpath(into);
        const RunResult r = run(bsdtar, {QStringLiteral("-xf"), f.fileName(), QStringLiteral("-C"), into}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.out.constData();
        for (const auto &[entryName, bytes] : entries) EXPECT_EQ(readLocal(into + QLatin1Char('/') + entryName), bytes);
        if (format == ArchiveFormat::zip) {
            const RunResult t = run(unzip, {QStringLiteral("-t"), f.fileName()}, dir.path());
            EXPECT_EQ(t.exitCode, 0) << t.out.constData();
            EXPECT_TRUE(t.out.contains("No errors detected")) << t.out.constData();
        }
    }
}

TEST(ArchiveServiceTest, UnpackingKeepsRegularFilesOnlyAndTheLastOfTwinNames) {
    for (ArchiveFormat format : kFormats) {
        SCOPED_TRACE(archiveExtension(format).toStdString());
        const QByteArray bytes = rawArchive(format, {{"docs/", AE_IFDIR, {}},
                                                     {"docs/a.txt", AE_IFREG, "first"},
                                                     {"docs/link", AE_IFLNK, {}},
                                                     {"b.txt", AE_IFREG, "b"},
                                                     {"docs/a.txt", AE_IFREG, "second"}});
        const ArchiveEntries entries = extractArchive(bytes, format);
        EXPECT_EQ(entries.names(), (QStringList{QStringLiteral("docs/a.txt"), QStringLiteral("b.txt")}));
        EXPECT_EQ(entries.value(QStringLiteral("docs/a.txt")), QByteArray("second"));
    }
}

TEST(ArchiveServiceTest, DamagedBytesFailWithAnArchiveError) {
    const QByteArray good = createArchive(sampleEntries(), ArchiveFormat::tarGz);
    EXPECT_THROW(extractArchive(good.left(good.size() / 2), ArchiveFormat::tarGz), ArchiveError);
    EXPECT_THROW(extractArchive("not an archive at all", ArchiveFormat::zip), ArchiveError);
    EXPECT_THROW(extractArchive("not gzip", ArchiveFormat::tarGz), ArchiveError);
}

TEST(ArchiveDestinationTest, ExtractTargetsStayInsideTheRoot) {
    const std::pair<const char *, const char *> cases[] = {
        {"a.txt", "/dest/a.txt"},   {"a/./b", "/dest/a/b"},  {"a/../b", "/dest/b"},
        {"/etc/passwd", "/dest/etc/passwd"},                 {"../x", nullptr},
        {"a/../../x", nullptr},     {"../../evil", nullptr}, {"../dest2/x", nullptr},
    };
    for (const auto &[name, expected] : cases) {
        const auto target = sanitizeExtractTarget(QStringLiteral("/dest"), QString::fromUtf8(name));
        if (expected) {
            EXPECT_EQ(target, QString::fromUtf8(expected)) << name;
        } else {
            EXPECT_EQ(target, std::nullopt) << name;
        }
    }
}

TEST(ArchiveDestinationTest, ExtractWritesInsideTheChosenFolderAndSkipsEscapes) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("dest"));
    QDir().mkpath(root);
    const QByteArray bytes = rawArchive(ArchiveFormat::zip, {{"docs/", AE_IFDIR, {}},
                                                             {"docs/a.txt", AE_IFREG, "alpha"},
                                                             {"../../evil", AE_IFREG, "evil"},
                                                             {"../evil2", AE_IFREG, "evil"}});
    const ArchiveEntries entries = extractArchive(bytes, ArchiveFormat::zip);
    QString askedTitle;
    const DestinationResult result = writeExtracted(entries, [&](const QString &title) -> std::optional<QString> {
        askedTitle = title;
        return root;
    });
    EXPECT_EQ(askedTitle, QStringLiteral("Extract into folder"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.detail, root);
    EXPECT_EQ(readLocal(root + QStringLiteral("/docs/a.txt")), QByteArray("alpha"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil"))));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("../evil"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("dest")});
}

// The bytes of every file under a folder, temporary files included.
qint64 bytesUnder(const QString &root) {
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) total += QFileInfo(it.next()).size();
    return total;
}

TEST(ArchiveServiceTest, AnEntryIsReadBlockByBlockNeverWhole) {
    class Counting final : public ArchiveEntrySink {
    public:
        explicit Counting(std::vector<qsizetype> &blocks) : m_blocks(blocks) {}
        void write(const char *, qsizetype size) override { m_blocks.push_back(size); }
        void finish() override {}

    private:
        std::vector<qsizetype> &m_blocks;
    };
    ArchiveEntries entries;
    entries.put(QStringLiteral("zeros.bin"), QByteArray(4 << 20, '\0'));
    for (const ArchiveFormat format : kFormats) {
        std::vector<qsizetype> blocks;
        std::optional<qint64> declared;
        readArchiveEntries(createArchive(entries, format), format, [&](const QString &, std::optional<qint64> size) {
            declared = size;
            return std::make_unique<Counting>(blocks);
        });
        EXPECT_EQ(declared, qint64(4 << 20));
        EXPECT_EQ(std::accumulate(blocks.begin(), blocks.end(), qint64(0)), qint64(4 << 20));
        EXPECT_LE(*std::max_element(blocks.begin(), blocks.end()), kArchiveBlock);
    }
}

TEST(ArchiveDestinationTest, AnEntryThatDoesNotFitStopsTheExtractionBeforeItIsWritten) {
    ArchiveEntries entries;
    entries.put(QStringLiteral("a.txt"), QByteArray(1 << 20, 'a'));
    entries.put(QStringLiteral("big.bin"), QByteArray(8 << 20, '\0'));
    entries.put(QStringLiteral("z.txt"), "after");
    for (const ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz}) {
        QTemporaryDir dir;
        const QString root = dir.path();
        // A disk with 3 MiB free when the extraction starts.
        const FreeSpaceProbe probe = [&](const QString &folder) { return (qint64(3) << 20) - bytesUnder(folder); };
        try {
            extractArchiveInto(root, createArchive(entries, format), format, probe);
            ADD_FAILURE() << "extracted past the free space";
        } catch (const ArchiveError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Not enough free space in %1 to extract big.bin (2.00 MB free)").arg(root));
        }
        EXPECT_EQ(readLocal(root + QStringLiteral("/a.txt")), QByteArray(1 << 20, 'a')) << "what came before stays";
        EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
    }
}

TEST(ArchiveDestinationTest, ADiskFillingUpMeanwhileStopsMidEntryAndKeepsTheFileItWouldReplace) {
    ArchiveEntries entries;
    entries.put(QStringLiteral("big.bin"), QByteArray(8 << 20, '\0'));
    for (const ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz}) {
        QTemporaryDir dir;
        const QString root = dir.path();
        {
            QFile old(root + QStringLiteral("/big.bin"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("keep");
        }
        // Plenty of room when the entry starts; then each later look (one per megabyte written)
        // finds a megabyte less, as when something else fills the disk meanwhile.
        int looks = 0;
        const FreeSpaceProbe probe = [&](const QString &) {
            ++looks;
            return looks == 1 ? qint64(1) << 40 : (qint64(5 - looks) << 20);
        };
        try {
            extractArchiveInto(root, createArchive(entries, format), format, probe);
            ADD_FAILURE() << "extracted past the free space";
        } catch (const ArchiveError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Not enough free space in %1 to extract big.bin (0 B free)").arg(root));
        }
        // The space was looked at while the entry went to disk, megabyte by megabyte.
        EXPECT_EQ(looks, 5);
        EXPECT_TRUE(readLocal(root + QStringLiteral("/big.bin")) == QByteArray("keep"));
        EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.bin")})
            << "no half-written file is left";
    }
}

TEST(ArchiveDestinationTest, StreamedExtractionWritesInsideTheChosenFolderAndSkipsEscapes) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("dest"));
    QDir().mkpath(root);
    const QByteArray bytes = rawArchive(ArchiveFormat::zip, {{"docs/", AE_IFDIR, {}},
                                                             {"docs/a.txt", AE_IFREG, "alpha"},
                                                             {"../../evil", AE_IFREG, "evil"},
                                                             {"link", AE_IFLNK, {}},
                                                             {"../evil2", AE_IFREG, "evil"}});
    QString askedTitle;
    const DestinationResult result =
        extractArchiveTo(bytes, ArchiveFormat::zip, [&](const QString &title) -> std::optional<QString> {
            askedTitle = title;
            return root;
        });
    EXPECT_EQ(askedTitle, QStringLiteral("Extract into folder"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(readLocal(root + QStringLiteral("/docs/a.txt")), QByteArray("alpha"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/link")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("dest")});
    const auto noFolder = [](const QString &) -> std::optional<QString> { return std::nullopt; };
    EXPECT_EQ(extractArchiveTo(bytes, ArchiveFormat::zip, noFolder).detail, QStringLiteral("cancelled"));
}

TEST(ArchiveDestinationTest, ClosedDialogsWriteNothing) {
    const auto noFolder = [](const QString &) -> std::optional<QString> { return std::nullopt; };
    const auto noFile = [](const QString &, const QString &) -> std::optional<QString> { return std::nullopt; };
    const DestinationResult extract = writeExtracted(sampleEntries(), noFolder);
    EXPECT_FALSE(extract.ok);
    EXPECT_EQ(extract.detail, QStringLiteral("cancelled"));
    const DestinationResult save = saveArchiveBytes(QStringLiteral("logs.zip"), "bytes", noFile);
    EXPECT_FALSE(save.ok);
    EXPECT_EQ(save.detail, QStringLiteral("cancelled"));
}

TEST(ArchiveDestinationTest, SaveProposesASafeNameAndWritesTheBytes) {
    QTemporaryDir dir;
    QString proposed;
    QString title;
    const QString path = dir.filePath(QStringLiteral("chosen.tar.gz"));
    const DestinationResult result = saveArchiveBytes(
        QStringLiteral("../\n../logs.tar.gz"), "archive bytes", [&](const QString &t, const QString &name) {
            title = t;
            proposed = name;
            return std::optional<QString>(path);
        });
    EXPECT_EQ(title, QStringLiteral("Save archive"));
    EXPECT_EQ(proposed, QStringLiteral("....logs.tar.gz"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.detail, path);
    EXPECT_EQ(readLocal(path), QByteArray("archive bytes"));
}
