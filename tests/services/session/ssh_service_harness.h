#pragma once

// A storage service, a host-key verifier and an SSH service on one fake clock, with sessions whose
// every report is recorded: the base of the SSH service tests against the real sshd.

#include "platform/ssh/ssh_client.h"
#include "services/session/ssh_service.h"

#include "../storage/storage_fixture.h"
#include "support/launch_task.h"
#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/sshd_fixture.h"

#include <QCoroTask>
#include <QUuid>

#include <list>
#include <map>

namespace qo::test {

// A void task as one that launchTask() can watch.
inline QCoro::Task<bool> completion(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// Everything one session reported through the connect's callbacks.
struct SessionWatch {
    std::vector<SessionState> states;
    int unexpectedDisconnects = 0;
    QStringList inputs;
    QStringList commands;
    std::vector<HostKeyEvaluation> prompts;
    int passphrasePrompts = 0;

    int count(SessionState state) const { return int(std::count(states.begin(), states.end(), state)); }
};

class SshServiceTest : public StorageTest {
protected:
    void SetUp() override {
        start();
        verifier = std::make_unique<HostKeyVerifier>(*storage, clock);
        service = std::make_unique<SSHService>(clock);
    }
    void TearDown() override {
        // Sessions first: their clients end before the service and the clock go. Work still pending on
        // a client fails once it closes, and those coroutines finish on the event loop.
        for (const auto &s : sessions) {
            if (!s->closedByUser()) service->disconnect(*s);
        }
        spin();
        sessions.clear();
        service.reset();
        spin(std::chrono::milliseconds(100));
    }

    SSHConnection connectionTo(const SshdFixture &sshd, quint16 port = 0) {
        SSHConnection c;
        c.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        c.name = QStringLiteral("test sshd");
        c.host = sshd.host();
        c.port = port ? port : sshd.port();
        c.username = sshd.user();
        c.password = sshd.password();
        return c;
    }

    static SSHKeyPair keyPair(const QByteArray &privateKey, const QString &id = QStringLiteral("k1")) {
        SSHKeyPair k;
        k.id = id;
        k.name = QStringLiteral("test key");
        k.type = QStringLiteral("ed25519");
        k.privateKey = QString::fromUtf8(privateKey);
        return k;
    }

    std::shared_ptr<SSHSession> newSession(const SSHConnection &c) {
        auto s = std::make_shared<SSHSession>(c, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                              std::make_shared<SessionTerminal>(1000));
        sessions.push_back(s);
        s->terminal->onPrivateOsc = [this, raw = s.get()](const QString &code, const QStringList &args) {
            privateOscs[raw] << code + QLatin1Char(';') + args.join(QLatin1Char(';'));
        };
        return s;
    }

    // A record of one session's reports that lives as long as the sessions do.
    SessionWatch &newWatch() { return watches.emplace_back(); }

    // Options that record every report into `watch` and trust new host keys when `trust` says so.
    SSHService::ConnectOptions optionsFor(SessionWatch &watch, bool trust = true) {
        SSHService::ConnectOptions o;
        o.onStateChange = [&watch](SessionState s) { watch.states.push_back(s); };
        o.onUnexpectedDisconnect = [&watch](SSHSession &) { ++watch.unexpectedDisconnects; };
        o.prompter = [&watch, trust](HostKeyEvaluation e) -> QCoro::Task<bool> {
            watch.prompts.push_back(e);
            co_return trust;
        };
        return o;
    }

    void connect(const std::shared_ptr<SSHSession> &session, SSHService::ConnectOptions options,
                 std::optional<SSHKeyPair> key = std::nullopt) {
        runTask(service->connect(session, std::move(key), *verifier, std::move(options)));
    }

    // Trusts the server's host key up front, for tests about other things; another port reaches it
    // through a relay.
    void trustServerKey(const SshdFixture &sshd, quint16 port = 0) {
        KnownHost k;
        k.host = sshd.host();
        k.port = port ? port : sshd.port();
        k.hostKeyType = QStringLiteral("ssh-ed25519");
        k.fingerprint = sshd.hostKeyMd5();
        runTask(storage->saveKnownHost(k));
    }

    // Connects a new session for the connection with the server's client key.
    std::shared_ptr<SSHSession> openWithKey(const SshdFixture &sshd, SSHConnection c, SessionWatch &watch,
                                            std::optional<SSHService::ConnectOptions> options = std::nullopt) {
        c.useKey = true;
        auto session = newSession(c);
        connect(session, options ? *options : optionsFor(watch), keyPair(sshd.clientPrivateKey()));
        return session;
    }

    // Starts a connect in the background.
    auto launchConnect(const std::shared_ptr<SSHSession> &session, SSHService::ConnectOptions options,
                       std::optional<SSHKeyPair> key = std::nullopt) {
        return launchTask(completion(service->connect(session, std::move(key), *verifier, std::move(options))));
    }

    // What the terminal shows, scroll-back included, lines joined with LF, without the empty rows below.
    static QString screen(const std::shared_ptr<SSHSession> &session) {
        QString text = session->terminal->bufferText();
        while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        return text;
    }
    // Text written to the terminal as screen() shows it: CR LF ends a line.
    static QString shown(QString text) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        return text;
    }
    static bool startsShown(const std::shared_ptr<SSHSession> &session, const QString &written) {
        return screen(session).startsWith(shown(written));
    }
    static bool endsShown(const std::shared_ptr<SSHSession> &session, const QString &written) {
        return screen(session).endsWith(shown(written));
    }
    static bool containsShown(const std::shared_ptr<SSHSession> &session, const QString &written) {
        return screen(session).contains(shown(written));
    }

    static bool waitForScreen(const std::shared_ptr<SSHSession> &session, const QString &needle,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return waitUntil([&] { return containsShown(session, needle); }, timeout);
    }

    // Lets the event loop run for a while, so that whatever is on its way arrives.
    static void spin(std::chrono::milliseconds time = std::chrono::milliseconds(300)) {
        waitUntil([] { return false; }, time);
    }

    // Types a line as the user would, Enter included.
    static void type(const std::shared_ptr<SSHSession> &session, const QString &line) {
        session->terminal->textInput(line + QLatin1Char('\r'));
    }

    std::unique_ptr<HostKeyVerifier> verifier;
    std::unique_ptr<SSHService> service;
    std::list<SessionWatch> watches;
    // The private OSC sequences each session's terminal met, as code, ";" and arguments.
    std::map<const SSHSession *, QStringList> privateOscs;
    std::vector<std::shared_ptr<SSHSession>> sessions;
};

}  // namespace qo::test
