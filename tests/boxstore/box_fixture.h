#pragma once

// A box store engine on a fresh home folder, with helpers to look at and damage its files.
#include "boxstore/box_impl.h"
#include "boxstore/ledra_impl.h"
#include "boxstore/storage_backend_vm.h"
#include "core/log.h"
#include "print_util.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QFile>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

namespace qo::test {

class BoxFixture : public ::testing::Test {
protected:
    BoxFixture() {
        engine.init(home.path());
        setDebugLogSink([this](const QString &line) {
            QMutexLocker lock(&m_logMutex);
            m_log << line;
        });
    }
    ~BoxFixture() override {
        setDebugLogSink({});
        setBoxFileFaultHook({});
    }

    BoxPtr open(const QString &name) { return runTask(engine.openBox(name)); }
    // Closes the box (releasing its lock) and opens it again from its file.
    BoxPtr reopen(const BoxPtr &box) {
        const QString name = box->name();
        runTask(box->close());
        return open(name);
    }
    QString path(const QString &file) const { return home.filePath(file); }
    QByteArray readFile(const QString &file) const {
        QFile f(path(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString &file, const QByteArray &bytes) const {
        QFile f(path(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    bool fileExists(const QString &file) const { return QFile::exists(path(file)); }
    QStringList log() {
        QMutexLocker lock(&m_logMutex);
        return m_log;
    }

    TempHome home;
    LedraImpl engine;

private:
    QMutex m_logMutex;
    QStringList m_log;
};

}  // namespace qo::test
