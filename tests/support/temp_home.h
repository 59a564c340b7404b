#pragma once

#include <QString>
#include <QTemporaryDir>

namespace qo::test {

// A fresh, empty Documents folder for one test: documentsDir() points at it while the object lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

}  // namespace qo::test
