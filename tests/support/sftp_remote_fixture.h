#pragma once

// A logged-in SFTP session on the tests' own sshd, with a helper to run shell commands as its
// unprivileged user (so "permission denied" is real).

#include "platform/ssh/sftp_client.h"
#include "platform/ssh/ssh_client.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QCoroTask>
#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace qo::test {

class SftpRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        client = loginWithKey(sshd);
        sftp = runTask(SftpClient::open(*client));
        home = runTask(sftp->realpath(QStringLiteral(".")));
    }

    QByteArray remote(const QString &command) {
        const SshExecResult r = runTask(client->exec(command));
        EXPECT_EQ(r.exitStatus, 0) << command.toStdString() << ": " << r.err.constData();
        return r.out;
    }
    QString remotePath(const QString &name) const { return home + QLatin1Char('/') + name; }
    QByteArray remoteSha(const QString &path) {
        return remote(QStringLiteral("sha256sum < '%1'").arg(path)).left(64);
    }
    bool remoteExists(const QString &path) {
        return runTask(client->exec(QStringLiteral("test -e '%1' || test -L '%1'").arg(path))).exitStatus == 0;
    }

    static QByteArray sha(const QByteArray &data) {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    }
    static QByteArray pattern(qint64 size, int seed = 0) {
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) data[i] = char((i * 131 + seed) ^ (i >> 11));
        return data;
    }

    SshdFixture sshd;
    std::unique_ptr<SshClient> client;
    std::unique_ptr<SftpClient> sftp;
    QString home;
};

}  // namespace qo::test
