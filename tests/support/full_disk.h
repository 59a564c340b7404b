#pragma once

// A small file system that the test fills up: a tmpfs of a given size mounted on a new temporary
// folder (the tests run as root), unmounted again at the end. Where mounting is not possible,
// mounted() is false and whyNot() says why; the test then skips.

#include <QString>
#include <QTemporaryDir>

namespace qo::test {

class FullDisk {
public:
    explicit FullDisk(qint64 bytes = 1024 * 1024);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    // The mounted folder.
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Takes all the free space with a filler file, then gives `spare` bytes of it back.
    void fill(qint64 spare = 0);
    // Removes the filler.
    void release();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
};

}  // namespace qo::test
