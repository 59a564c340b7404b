#pragma once

// An AppState over a real storage service on a fresh Documents folder, an in-memory secret store, a
// fake clock and a connectivity that a test sets; every journal group is on.

#include "services/app/app_state.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/storage/notes_store.h"

#include "../storage/storage_fixture.h"
#include "support/qt_print.h"

#include <QCoroTask>

namespace qo::test {

class FakeConnectivity : public ConnectivityService {
public:
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override {
        ++calls;
        if (unavailable) throw ConnectivityUnavailableError("no connectivity service");
        co_return results;
    }
    QList<ConnectivityResult> results{ConnectivityResult::wifi};
    bool unavailable = false;
    int calls = 0;
};

class AppStateTest : public StorageTest {
protected:
    void SetUp() override {
        start();
        AppSettings settings = storage->getSettings();
        settings.journalGroupsOff = {};
        runTask(storage->saveSettings(settings));
    }
    void TearDown() override {
        if (app) {
            for (const auto &s : app->sessions()) {
                if (!s->closedByUser()) app->sshService().disconnect(*s);
            }
        }
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        app.reset();
    }

    AppState &makeApp() {
        AppStateCollaborators collab;
        collab.clock = &clock;
        collab.connectivity = connectivity;
        collab.systemLanguage = [] { return QStringLiteral("en_US"); };
        collab.hostKeyPrompt = [this](HostKeyEvaluation) -> QCoro::Task<bool> {
            ++hostKeyPrompts;
            co_return true;
        };
        app = std::make_unique<AppState>(recentDirs, sshDirKeys, *storage, collab);
        QObject::connect(app.get(), &AppState::changed, [this] { ++notifications; });
        return *app;
    }

    // A tab that needs no network: a local-machine connection fails at once without a local-shell
    // service; tests then set the state and writer they need.
    std::shared_ptr<SSHSession> openTab(const QString &id) {
        SSHConnection c;
        c.id = id;
        c.name = QStringLiteral("tab ") + id;
        c.host = QStringLiteral("h-") + id;
        c.username = QStringLiteral("u");
        c.protocol = ConnectionProtocol::local;
        return runTask(app->openSession(c));
    }
    // A tab that counts as connected and records what it is sent.
    std::shared_ptr<SSHSession> connectedTab(const QString &id) {
        auto s = openTab(id);
        s->state = SessionState::connected;
        s->stdinWriter = [this, id](const QString &text) { sent[id] += text; };
        return s;
    }

    QList<JournalEntry> journal() const {
        return storage->notes().journal(JournalScope::all(), JournalGroupSet::all());
    }
    QList<JournalEntry> journalOf(JournalKind kind) const {
        QList<JournalEntry> out;
        for (const JournalEntry &e : journal()) {
            if (e.kind == kind) out.prepend(e);  // oldest first
        }
        return out;
    }
    static QString metaValue(const JournalEntry &e, const QString &key) {
        for (const auto &[k, v] : e.meta) {
            if (k == key) return v;
        }
        return QStringLiteral("<absent>");
    }
    // Lets fire-and-forget work (journal writes, history) land.
    static void settle() {
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    QStringList tabIds() const {
        QStringList ids;
        for (const auto &s : app->sessions()) ids << s->connection.id;
        return ids;
    }

    std::shared_ptr<FakeConnectivity> connectivity = std::make_shared<FakeConnectivity>();
    RecentDirsStore recentDirs;
    SshDirKeysService sshDirKeys;
    std::unique_ptr<AppState> app;
    int notifications = 0;
    int hostKeyPrompts = 0;
    QHash<QString, QString> sent;
};

}  // namespace qo::test
