// Against a real gnome-keyring on a private session bus.
#include "platform/secrets/keychain_secrets_store.h"

#include "support/keyring_fixture.h"
#include "support/run_task.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

// Every file below the folder whose bytes contain the needle.
QStringList filesContaining(const QString &folder, const QByteArray &needle) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) found << path;
    }
    return found;
}

TEST(KeychainSecretsStoreTest, StoresReplacesAndRemovesEntries) {
    test::KeyringFixture keyring;
    ASSERT_TRUE(keyring.isReady()) << keyring.error().toStdString();
    KeychainSecretsStore store;
    const QString key = QStringLiteral("conn:c1:password");

    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    runTask(store.write(key, QStringLiteral("first")));
    runTask(store.write(key, QStringLiteral("sëcond")));
    // A second instance reaches the same entries.
    KeychainSecretsStore other;
    EXPECT_EQ(runTask(other.read(key)), QStringLiteral("sëcond"));

    runTask(store.write(QStringLiteral("empty"), QString()));
    EXPECT_EQ(runTask(store.read(QStringLiteral("empty"))), QString());

    runTask(store.remove(key));
    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
}

TEST(KeychainSecretsStoreTest, FailsWithoutASecretServiceAndWritesNothingInTheClear) {
    // A session bus address that nothing listens on: no Secret Service can answer.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(home.filePath(QStringLiteral("no-bus"))));
    KeychainSecretsStore store;
    const QString secret = QStringLiteral("plain-text-must-not-appear");

    EXPECT_THROW(runTask(store.write(QStringLiteral("k"), secret)), SecretStoreError);
    EXPECT_THROW(runTask(store.read(QStringLiteral("k"))), SecretStoreError);
    EXPECT_THROW(runTask(store.remove(QStringLiteral("k"))), SecretStoreError);
    EXPECT_EQ(filesContaining(home.path(), secret.toUtf8()), QStringList());
}

}  // namespace
}  // namespace qo
