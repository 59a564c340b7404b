#include "services/sftp/archive_service.h"

#include <QDateTime>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace qo {

void ArchiveEntries::put(const QString &name, QByteArray bytes) {
    auto it = m_index.constFind(name);
    if (it != m_index.cend()) {
        m_entries[size_t(*it)].second = std::move(bytes);
        return;
    }
    m_index.insert(name, qsizetype(m_entries.size()));
    m_entries.emplace_back(name, std::move(bytes));
}

void ArchiveEntries::putAll(const ArchiveEntries &other) {
    for (const auto &[name, bytes] : other) put(name, bytes);
}

QByteArray ArchiveEntries::value(const QString &name) const {
    auto it = m_index.constFind(name);
    return it == m_index.cend() ? QByteArray() : m_entries[size_t(*it)].second;
}

QStringList ArchiveEntries::names() const {
    QStringList out;
    out.reserve(size());
    for (const auto &entry : m_entries) out << entry.first;
    return out;
}

namespace {

struct ArchiveDeleter {
    bool writer;
    void operator()(struct archive *a) const {
        if (writer) {
            archive_write_free(a);
        } else {
            archive_read_free(a);
        }
    }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

[[noreturn]] void fail(struct archive *a, const QString &what) {
    const char *why = a ? archive_error_string(a) : nullptr;
    throw ArchiveError(why ? what + QStringLiteral(": ") + QString::fromUtf8(why) : what);
}

la_ssize_t appendToBuffer(struct archive *, void *buffer, const void *data, size_t length) {
    static_cast<QByteArray *>(buffer)->append(static_cast<const char *>(data), qsizetype(length));
    return la_ssize_t(length);
}

}  // namespace

QByteArray createArchive(const ArchiveEntries &entries, ArchiveFormat format) {
    ArchivePtr a(archive_write_new(), ArchiveDeleter{true});
    if (!a) throw ArchiveError(QStringLiteral("Out of memory"));
    int rc = ARCHIVE_OK;
    if (format == ArchiveFormat::zip) {
        rc = archive_write_set_format_zip(a.get());
        if (rc == ARCHIVE_OK) rc = archive_write_set_format_option(a.get(), "zip", "hdrcharset", "UTF-8");
    } else {
        // pax keeps long and non-ASCII names exactly; every tar reader understands it.
        rc = archive_write_set_format_pax_restricted(a.get());
        if (rc == ARCHIVE_OK && format == ArchiveFormat::tarGz) rc = archive_write_add_filter_gzip(a.get());
    }
    // Whole blocks are written as they fill; a short last block is padded only for tar.
    if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_in_last_block(a.get(), 1);
    QByteArray out;
    if (rc == ARCHIVE_OK) rc = archive_write_open2(a.get(), &out, nullptr, appendToBuffer, nullptr, nullptr);
    if (rc != ARCHIVE_OK) fail(a.get(), QStringLiteral("Cannot create the archive"));

    const time_t now = time_t(QDateTime::currentSecsSinceEpoch());
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    for (const auto &[name, bytes] : entries) {
        archive_entry_clear(entry.get());
        const QByteArray utf8 = name.toUtf8();
        archive_entry_set_pathname_utf8(entry.get(), utf8.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), la_int64_t(bytes.size()));
        archive_entry_set_mtime(entry.get(), now, 0);
        if (archive_write_header(a.get(), entry.get()) < ARCHIVE_WARN) fail(a.get(), QStringLiteral("Cannot add ") + name);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const la_ssize_t n = archive_write_data(a.get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0) fail(a.get(), QStringLiteral("Cannot add ") + name);
            done += qsizetype(n);
        }
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) fail(a.get(), QStringLiteral("Cannot finish the archive"));
    return out;
}

void readArchiveEntries(const QByteArray &bytes, ArchiveFormat format, const ArchiveEntryOpener &open) {
    ArchivePtr a(archive_read_new(), ArchiveDeleter{false});
    if (!a) throw ArchiveError(QStringLiteral("Out of memory"));
    if (format == ArchiveFormat::zip) {
        archive_read_support_format_zip(a.get());
    } else {
        archive_read_support_format_tar(a.get());
        if (format == ArchiveFormat::tarGz) archive_read_support_filter_gzip(a.get());
    }
    // Tar names are read as UTF-8 whatever the locale says.
    archive_read_set_options(a.get(), "hdrcharset=UTF-8");
    if (archive_read_open_memory(a.get(), bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK) {
        fail(a.get(), QStringLiteral("Cannot read the archive"));
    }
    archive_entry *entry = nullptr;
    std::vector<char> block(kArchiveBlock);
    while (true) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) fail(a.get(), QStringLiteral("Cannot read the archive"));
        const char *utf8 = archive_entry_pathname_utf8(entry);
        const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
        if (archive_entry_filetype(entry) != AE_IFREG) {
            archive_read_data_skip(a.get());
            continue;
        }
        const std::optional<qint64> declared =
            archive_entry_size_is_set(entry) ? std::optional<qint64>(archive_entry_size(entry)) : std::nullopt;
        const std::unique_ptr<ArchiveEntrySink> sink = open(name, declared);
        if (!sink) {
            archive_read_data_skip(a.get());
            continue;
        }
        // Block by block: an entry is never inflated whole in memory.
        while (true) {
            const la_ssize_t n = archive_read_data(a.get(), block.data(), block.size());
            if (n == 0) break;
            if (n < 0) fail(a.get(), QStringLiteral("Cannot read ") + name);
            sink->write(block.data(), qsizetype(n));
        }
        sink->finish();
    }
}

ArchiveEntries extractArchive(const QByteArray &bytes, ArchiveFormat format) {
    // Collects one entry's blocks into the map.
    class MemorySink final : public ArchiveEntrySink {
    public:
        MemorySink(ArchiveEntries &out, QString name, std::optional<qint64> size)
            : m_out(out), m_name(std::move(name)) {
            if (size && *size > 0 && *size < (qint64(1) << 31)) m_data.reserve(qsizetype(*size));
        }
        void write(const char *data, qsizetype size) override { m_data.append(data, size); }
        void finish() override { m_out.put(m_name, std::move(m_data)); }

    private:
        ArchiveEntries &m_out;
        QString m_name;
        QByteArray m_data;
    };
    ArchiveEntries out;
    readArchiveEntries(bytes, format, [&out](const QString &name, std::optional<qint64> size) {
        return std::make_unique<MemorySink>(out, name, size);
    });
    return out;
}

}  // namespace qo
