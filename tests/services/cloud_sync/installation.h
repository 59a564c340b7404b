#pragma once

// One installation of the program for the backup and sync tests: a storage service on a Documents
// folder and a box engine of its own, with an in-memory secret store that can be told to fail. Two of
// them stand side by side in one test.

#include "boxstore/ledra_impl.h"
#include "core/paths.h"
#include "services/storage/notes_store.h"
#include "services/storage/storage_service.h"

#include "support/failing_secrets_store.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qo::test {

struct Installation {
    explicit Installation(Clock &clock) {
        setDocumentsDirOverride(dir.path());
        storage = std::make_unique<StorageService>(secrets, &clock, &engine);
        runTask(storage->init());
        setDocumentsDirOverride(QString());
    }

    QTemporaryDir dir;
    LedraImpl engine;
    std::shared_ptr<FailingSecretsStore> secrets = std::make_shared<FailingSecretsStore>();
    std::unique_ptr<StorageService> storage;
};

// A small but complete data set: every list holds something, with a password and a private key.
inline void seedDataSet(StorageService &s, const DateTime &now, const QString &tag = QStringLiteral("a")) {
    SSHConnection c;
    c.id = QStringLiteral("c-") + tag;
    c.name = QStringLiteral("web ") + tag;
    c.host = QStringLiteral("web.example");
    c.username = QStringLiteral("deploy");
    c.password = QStringLiteral("pw-") + tag;
    runTask(s.saveConnection(c));
    SSHKeyPair k{QStringLiteral("k-") + tag, QStringLiteral("key ") + tag, QStringLiteral("ssh-ed25519 AAAA"),
                 QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") + tag, QStringLiteral("ed25519"),
                 std::nullopt, now, SshKeySource::imported};
    runTask(s.saveKey(k));
    runTask(s.saveTunnel(Tunnel{QStringLiteral("t-") + tag, QStringLiteral("db"), TunnelType::local, 5432,
                                QStringLiteral("db"), 5432, c.id}));
    runTask(s.saveSnippet(Snippet{QStringLiteral("s-") + tag, QStringLiteral("disk"), QStringLiteral("df -h"),
                                  std::nullopt}));
    runTask(s.saveKnownHost(KnownHost{QStringLiteral("web.example"), 22, QStringLiteral("ssh-ed25519"),
                                      QStringLiteral("SHA256:x"), now, std::nullopt}));
    runTask(s.saveCustomTheme(QStringLiteral("custom-") + tag, *builtInTheme(QStringLiteral("nord"))));
    runTask(s.notes().saveNote(Note{QStringLiteral("n-") + tag, c.id, QStringLiteral("todo"),
                                    QStringLiteral("- [ ] rotate keys"), now, now, false}));
    runTask(s.notes().addJournal(JournalEntry{QStringLiteral("j-") + tag, c.id, now, JournalKind::manual,
                                              QStringLiteral("hello"), {}}));
    AppSettings settings;
    settings.fontSize = 17;
    settings.scrollbackLines = -1;
    runTask(s.saveSettings(settings));
}

// The two data sets hold the same records and secrets.
inline void expectSameDataSet(const SyncExport &a, const SyncExport &b) {
    EXPECT_EQ(a.connections, b.connections);
    EXPECT_EQ(a.connectionPasswords, b.connectionPasswords);
    EXPECT_EQ(a.keys, b.keys);
    EXPECT_EQ(a.keyPrivates, b.keyPrivates);
    EXPECT_EQ(a.tunnels, b.tunnels);
    EXPECT_EQ(a.snippets, b.snippets);
    EXPECT_EQ(a.knownHosts, b.knownHosts);
    EXPECT_EQ(a.customThemes, b.customThemes);
    EXPECT_EQ(a.wireguardProfiles, b.wireguardProfiles);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.journal, b.journal);
}

}  // namespace qo::test
