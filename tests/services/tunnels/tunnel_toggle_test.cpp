// The start/stop toggle of a saved tunnel with its messages and journal entries, and the browser
// preview, over the real tunnel service and sshd.
#include "services/tunnels/browser_preview.h"
#include "services/tunnels/tunnel_service.h"
#include "services/tunnels/tunnel_toggle.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "platform/ssh/ssh_client.h"
#include "services/session/ssh_session.h"
#include "services/storage/journal_recorder.h"

#include "../storage/storage_fixture.h"
#include "support/echo_server.h"
#include "support/net_util.h"
#include "support/ssh_login.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TunnelToggleTest : public StorageTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        locale.setSettingsCode(u"en"_s);
        locale.install();
        notes = std::make_unique<LedraNotesStore>(openBox(u"notes"_s), openBox(u"journal"_s), clock);
        settings = settings.withJournalGroup(JournalGroup::network, true);
        journal = std::make_unique<JournalRecorder>(*notes, [this] { return settings; });
        texts = TunnelToggleTexts::from(*AppLocalizations::of());
    }
    void TearDown() override {
        for (const QString &id : {u"web"_s, u"busy"_s}) runTask(service.stop(id));
        waitUntil([] { return false; }, 100ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<SSHSession> sessionOn(SshdFixture &server) {
        SSHConnection c;
        c.id = u"c1"_s;
        c.name = u"test sshd"_s;
        auto s = std::make_shared<SSHSession>(c, u"s1"_s, std::make_shared<SessionTerminal>(100));
        s->client = std::shared_ptr<SshClient>(loginWithKey(server));
        s->state = SessionState::connected;
        return s;
    }

    // Runs the toggle with a session source that counts its calls.
    void toggle(const Tunnel &t, bool running, std::shared_ptr<SSHSession> session) {
        EnsureSessionFn ensure = [this, session]() -> QCoro::Task<std::shared_ptr<SSHSession>> {
            ++ensureCalls;
            co_return session;
        };
        runTask(toggleTunnel(ensure, *journal, [this](const QString &m) { messages << m; }, runner, running, texts, t));
    }

    QList<JournalEntry> entries() const { return notes->journal(JournalScope::all(), JournalGroupSet::all()); }

    SshdFixture sshd;
    LocaleController locale;
    AppSettings settings;
    std::unique_ptr<LedraNotesStore> notes;
    std::unique_ptr<JournalRecorder> journal;
    TunnelService service;
    TunnelServiceRunner runner{service};
    TunnelToggleTexts texts;
    QStringList messages;
    int ensureCalls = 0;
};

QString metaValue(const JournalMeta &meta, const QString &key) {
    for (const auto &[k, v] : meta) {
        if (k == key) return v;
    }
    return {};
}

Tunnel localTunnel(const QString &id, qint64 localPort, qint64 remotePort) {
    Tunnel t;
    t.id = id;
    t.name = u"Web "_s + id;
    t.type = TunnelType::local;
    t.localPort = localPort;
    t.remoteHost = u"127.0.0.1"_s;
    t.remotePort = remotePort;
    t.connectionId = u"c1"_s;
    return t;
}

TEST_F(TunnelToggleTest, StartingAndStoppingJournalTheLabelOfTheRunningTunnel) {
    EchoServer echo;
    auto session = sessionOn(sshd);
    const Tunnel t = localTunnel(u"web"_s, 0, echo.port());
    toggle(t, false, session);
    ASSERT_TRUE(service.isRunning(t.id));
    const QString label = *service.endpointFor(t.id);
    EXPECT_TRUE(label.startsWith(u"127.0.0.1:"_s)) << label.toStdString();
    EXPECT_TRUE(label.endsWith(u" → 127.0.0.1:%1"_s.arg(echo.port()))) << label.toStdString();
    EXPECT_EQ(messages, (QStringList{u"Opening SSH connection if needed…"_s, u"Tunnel Web web active"_s}));
    ASSERT_EQ(entries().size(), 1);
    const JournalEntry open = entries().first();
    EXPECT_EQ(open.kind, JournalKind::tunnelOpen);
    EXPECT_EQ(open.text, u"Web web"_s);
    EXPECT_EQ(open.connectionId, u"c1"_s);
    EXPECT_EQ(open.meta, (JournalMeta{{u"tunnelId"_s, u"web"_s}, {u"type"_s, u"local"_s}, {u"endpoint"_s, label}}));

    // Stopping asks for no session, shows nothing and journals the label it had.
    toggle(t, true, session);
    EXPECT_FALSE(service.isRunning(t.id));
    EXPECT_EQ(ensureCalls, 1);
    EXPECT_EQ(messages.size(), 2);
    const auto all = entries();
    ASSERT_EQ(all.size(), 2);
    const auto close = std::find_if(all.begin(), all.end(), [](const JournalEntry &e) {
        return e.kind == JournalKind::tunnelClose;
    });
    ASSERT_NE(close, all.end());
    EXPECT_EQ(metaValue(close->meta, u"endpoint"_s), label);
    EXPECT_EQ(metaValue(close->meta, u"type"_s), u"local"_s);
}

TEST_F(TunnelToggleTest, AFailedStartShowsWhyAndJournalsNothing) {
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress(u"127.0.0.1"_s), 0));
    SshdFixture::Options strictOptions;
    strictOptions.extraConfig = u"Match all\n    AllowTcpForwarding local\n"_s;
    SshdFixture strict(strictOptions);
    ASSERT_TRUE(strict.isRunning()) << strict.error().toStdString();
    auto telnet = std::make_shared<SSHSession>(SSHConnection{}, u"t"_s, std::make_shared<SessionTerminal>(10));
    Tunnel remote = localTunnel(u"busy"_s, 3000, 0);
    remote.type = TunnelType::remote;
    remote.remotePort = 8022;
    struct Case {
        const char *name;
        Tunnel tunnel;
        std::shared_ptr<SSHSession> session;
        QString shown;
    } cases[] = {
        {"no session", localTunnel(u"busy"_s, 0, 80), nullptr, u"Could not open the SSH session"_s},
        {"no SSH client", localTunnel(u"busy"_s, 0, 80), telnet, u"Could not open the SSH session"_s},
        {"busy local port", localTunnel(u"busy"_s, busy.serverPort(), 80), sessionOn(sshd),
         u"Error: The bound address is already in use"_s},
        {"denied remote forward", remote, sessionOn(strict), u"Error: Server denied remote forward of port 8022"_s},
        {"local tunnel without a destination port", localTunnel(u"busy"_s, 0, 0), sessionOn(sshd),
         u"Error: The tunnel has no destination port"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        toggle(c.tunnel, false, c.session);
        EXPECT_EQ(messages, (QStringList{u"Opening SSH connection if needed…"_s, c.shown}));
        EXPECT_FALSE(service.isRunning(c.tunnel.id));
        EXPECT_TRUE(entries().isEmpty());
    }
    // A failure to get a session at all is the caller's to handle.
    EnsureSessionFn failing = []() -> QCoro::Task<std::shared_ptr<SSHSession>> {
        throw std::runtime_error("no state");
        co_return std::shared_ptr<SSHSession>();
    };
    EXPECT_THROW(runTask(toggleTunnel(failing, *journal, [](const QString &) {}, runner, false, texts,
                                      localTunnel(u"busy"_s, 0, 80))),
                 std::runtime_error);
}

TEST_F(TunnelToggleTest, ASecondStartWhileTheFirstIsUnderwayReportsNothingOfItsOwn) {
    EchoServer echo;
    auto session = sessionOn(sshd);
    Tunnel t = localTunnel(u"web"_s, echo.port(), 0);
    t.type = TunnelType::remote;
    EnsureSessionFn ensure = [session]() -> QCoro::Task<std::shared_ptr<SSHSession>> { co_return session; };
    const NotifyFn notify = [this](const QString &m) { messages << m; };
    // The remote forward waits for the server's reply: the second press comes while the first is
    // still under way.
    auto first = toggleTunnel(ensure, *journal, notify, runner, false, texts, t);
    runTask(toggleTunnel(ensure, *journal, notify, runner, false, texts, t));
    runTask(std::move(first));
    EXPECT_TRUE(service.isRunning(t.id));
    EXPECT_EQ(messages.count(u"Tunnel Web web active"_s), 1) << messages.join(u" | "_s).toStdString();
    EXPECT_FALSE(messages.join(u" | "_s).contains(u"Error"_s)) << messages.join(u" | "_s).toStdString();
    EXPECT_EQ(entries().size(), 1);
}

TEST_F(TunnelToggleTest, TheBrowserOpensOnTheLoopbackAddressOfThePort) {
    EXPECT_EQ(previewUrlForPort(8080), u"http://127.0.0.1:8080"_s);
    struct Case {
        const char *name;
        bool opens;
        std::optional<QString> errorMessage;
        QStringList shown;
    } cases[] = {
        {"opened", true, std::nullopt, {}},
        {"no browser", false, std::nullopt, {u"Couldn't open the browser"_s}},
        {"no browser, own message", false, u"Couldn't open the preview"_s, {u"Couldn't open the preview"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUrl> asked;
        messages.clear();
        openTunnelInBrowser(
            nullptr, 3000, [this](const QString &m) { messages << m; },
            [&](const QUrl &url) {
                asked << url;
                return c.opens;
            },
            c.errorMessage);
        EXPECT_EQ(asked, QList<QUrl>{QUrl(u"http://127.0.0.1:3000"_s)});
        EXPECT_EQ(messages, c.shown);
    }
}

// GET / over a plain socket; the body of the answer.
QByteArray httpGet(const QUrl &url) {
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10s)) return {};
    socket.write("GET /index.html HTTP/1.0\r\nHost: preview\r\n\r\n");
    QByteArray answer;
    waitUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        20s);
    answer += socket.readAll();
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
    return bodyAt < 0 ? QByteArray() : answer.mid(bodyAt + 4);
}

TEST_F(TunnelToggleTest, PreviewForwardsTheRemoteWebServerAndReusesItsTunnel) {
    // The server side's web server. Server and client share this machine, so it holds 127.0.0.1 at
    // its port here too: the preview falls back to a port the system assigns.
    const QString site = home.path() + u"/site"_s;
    QDir().mkpath(site);
    QFile page(site + u"/index.html"_s);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<h1>preview works</h1>");
    page.close();
    const quint16 port = freeTcpPort();
    QProcess web;
    web.setWorkingDirectory(site);
    web.start(u"python3"_s, {u"-m"_s, u"http.server"_s, QString::number(port), u"--bind"_s, u"127.0.0.1"_s});
    ASSERT_TRUE(waitUntil([&] { return isListening(port); }));

    auto session = sessionOn(sshd);
    QList<QUrl> opened;
    BrowserPreview preview(service, [&](const QUrl &url) {
        opened << url;
        return true;
    });
    int changes = 0;
    QObject::connect(&service, &TunnelService::changed, [&] { ++changes; });
    auto show = [this](const QString &m) { messages << m; };
    const auto first = runTask(preview.open(session, u"c1"_s, port, show, u"Couldn't open the preview"_s));
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(*first, port);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(u"http://127.0.0.1:%1"_s.arg(*first)));
    EXPECT_EQ(httpGet(opened.first()), QByteArray("<h1>preview works</h1>"));
    const QString id = BrowserPreview::tunnelId(u"c1"_s, port);
    EXPECT_EQ(id, u"preview-c1-%1"_s.arg(port));
    EXPECT_EQ(service.endpointFor(id), u"127.0.0.1:%1 → localhost:%2"_s.arg(*first).arg(port));

    // Again: the running tunnel is reused on the same local port.
    const auto second = runTask(preview.open(session, u"c1"_s, port, show, u"Couldn't open the preview"_s));
    EXPECT_EQ(second, first);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(messages.isEmpty());

    // A browser that cannot be opened shows the caller's message; the tunnel stays.
    BrowserPreview noBrowser(service, [](const QUrl &) { return false; });
    runTask(noBrowser.open(session, u"c1"_s, port, show, u"Couldn't open the preview"_s));
    EXPECT_EQ(messages, QStringList{u"Couldn't open the preview"_s});
    runTask(service.stop(id));
    web.kill();
    web.waitForFinished();
}

TEST(BrowserPreviewPorts, TheWantedPortWhenFreeElseOneTheSystemAssigns) {
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress(u"127.0.0.1"_s), 0));
    const quint16 taken = busy.serverPort();
    const quint16 fallback = BrowserPreview::freeLocalPort(taken);
    EXPECT_NE(fallback, taken);
    EXPECT_NE(fallback, 0);
    const quint16 free = freeTcpPort();
    EXPECT_EQ(BrowserPreview::freeLocalPort(free), free);
    // Nothing is left listening on either.
    EXPECT_FALSE(isListening(fallback));
    EXPECT_FALSE(isListening(free));
}

TEST_F(TunnelToggleTest, APreviewWithoutTunnelShowsTheCallersMessage) {
    auto telnet = std::make_shared<SSHSession>(SSHConnection{}, u"t"_s, std::make_shared<SessionTerminal>(10));
    auto closed = sessionOn(sshd);
    closed->client->close();
    BrowserPreview preview(service, [](const QUrl &) { return true; });
    for (const auto &session : {telnet, closed}) {
        messages.clear();
        const auto port = runTask(preview.open(session, u"c1"_s, 3000, [this](const QString &m) { messages << m; },
                                               u"Couldn't open the preview"_s));
        EXPECT_EQ(port, std::nullopt);
        EXPECT_EQ(messages, QStringList{u"Couldn't open the preview"_s});
        EXPECT_FALSE(service.isRunning(BrowserPreview::tunnelId(u"c1"_s, 3000)));
    }
}

}  // namespace
}  // namespace qo::test
