// The TLS inspector against openssl s_server with certificates made here, a plain TCP listener
// that never speaks TLS and the stalled listener; the limits run on a fake clock.

#include "services/network_tools/tls_inspector.h"

#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/net_util.h"
#include "support/openssl_server_fixture.h"
#include "support/run_task.h"
#include "support/stalled_listener.h"
#include "support/tls_test_certs.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 24 * kHour;

class TlsInspectorTest : public ::testing::Test {
protected:
    // The fake clock's "now", which the certificates are made around.
    std::time_t now() const { return std::time_t(clock.nowUtc().millisecondsSinceEpoch() / 1000); }
    test::TestCert leaf(std::time_t notBefore, std::time_t notAfter, const test::TestCert *issuer = nullptr,
                        const QString &cn = u"localhost"_s) {
        test::TestCertSpec spec;
        spec.commonName = cn;
        spec.dnsNames = {cn};
        spec.notBefore = notBefore;
        spec.notAfter = notAfter;
        spec.issuer = issuer;
        spec.serial = ++serial;
        return test::makeTestCert(spec);
    }
    test::TestCert ca() {
        test::TestCertSpec spec;
        spec.commonName = u"Quillorbit Test CA"_s;
        spec.isCa = true;
        spec.notBefore = now() - kDay;
        spec.notAfter = now() + 365 * kDay;
        return test::makeTestCert(spec);
    }
    // Runs the inspection while the event loop turns; the fake clock stands still.
    TlsCertInfo inspect(quint16 port, const QString &host = u"localhost"_s) {
        return runTask(TlsInspector::inspect(host, port, clock), std::chrono::seconds(20));
    }

    test::FakeClock clock;
    long serial = 100;
};

QString sha(const QByteArray &pem, QCryptographicHash::Algorithm algorithm) {
    return QString::fromLatin1(QCryptographicHash::hash(QSslCertificate(pem).toDer(), algorithm).toHex(':').toUpper());
}

TEST_F(TlsInspectorTest, SummarisesTheLeafOfAServerUnderATestCa) {
    const test::TestCert authority = ca();
    const test::TestCert cert = leaf(now() - kDay, now() + 90 * kDay, &authority);
    test::OpenSslServer server(cert, &authority);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();

    const TlsCertInfo info = inspect(server.port());
    EXPECT_EQ(info.subject, u"CN=localhost,O=Quillorbit Tests"_s);
    EXPECT_EQ(info.issuer, u"CN=Quillorbit Test CA,O=Quillorbit Tests"_s);
    EXPECT_EQ(info.sha1, sha(cert.certPem, QCryptographicHash::Sha1));
    EXPECT_EQ(info.sha256, sha(cert.certPem, QCryptographicHash::Sha256));
    EXPECT_EQ(info.sha1.size(), 59);
    EXPECT_EQ(info.sha256.size(), 95);
    EXPECT_EQ(info.derSize, QSslCertificate(cert.certPem).toDer().size());
    EXPECT_EQ(info.notAfter.millisecondsSinceEpoch(), qint64(now() + 90 * kDay) * 1000);
    EXPECT_EQ(info.daysRemaining, 90);
    // Accepting everything was this socket's business only.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::AutoVerifyPeer);
}

TEST_F(TlsInspectorTest, ShowsTheCertificatesANormalClientRefuses) {
    const struct {
        const char *name;
        test::TestCert cert;
        QString host;
        qint64 days;
    } cases[] = {
        {"self-signed", leaf(now() - kDay, now() + 10 * kDay), u"localhost"_s, 10},
        {"wrong host", leaf(now() - kDay, now() + 10 * kDay, nullptr, u"elsewhere.test"_s), u"127.0.0.1"_s, 10},
        {"expired 36 h ago", leaf(now() - 90 * kDay, now() - 36 * kHour), u"localhost"_s, -1},
    };
    for (const auto &c : cases) {
        test::OpenSslServer server(c.cert);
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        EXPECT_EQ(inspect(server.port(), c.host).daysRemaining, c.days) << c.name;
    }
}

TEST_F(TlsInspectorTest, DaysLeftAreWholeDaysTruncatedTowardZero) {
    const struct {
        std::time_t notAfter;
        qint64 days;
    } cases[] = {
        {now() + 30 * kDay, 30}, {now() + 30 * kDay - 1, 29}, {now() + 29 * kDay, 29},  {now() + 36 * kHour, 1},
        {now() + 12 * kHour, 0}, {now() - 12 * kHour, 0},     {now() - 36 * kHour, -1},
    };
    for (const auto &c : cases) {
        const test::TestCert cert = leaf(now() - 100 * kDay, c.notAfter);
        EXPECT_EQ(TlsInspector::certToInfo(QSslCertificate(cert.certPem), clock.nowUtc()).daysRemaining, c.days)
            << (c.notAfter - now());
    }
}

TEST_F(TlsInspectorTest, FingerprintsAndTheCopiedSummaryHaveTheirFixedForm) {
    EXPECT_EQ(TlsInspector::formatFingerprint(QByteArray::fromHex("0a00ff7b")), u"0A:00:FF:7B"_s);
    TlsCertInfo info;
    info.subject = u"CN=a"_s;
    info.issuer = u"CN=b"_s;
    info.notBefore = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'123, true);
    info.notAfter = DateTime::fromMillisecondsSinceEpoch(1'800'000'000'000, true);
    info.sha1 = u"AA"_s;
    info.sha256 = u"BB"_s;
    info.derSize = 512;
    EXPECT_EQ(TlsInspector::summaryText(info),
              u"Subject:    CN=a\n"
              "Issuer:     CN=b\n"
              "Not Before: 2023-11-14 22:13:20.123Z\n"
              "Not After:  2027-01-15 08:00:00.000Z\n"
              "SHA-1:      AA\n"
              "SHA-256:    BB\n"
              "DER size:   512 bytes\n"_s);
}

TEST_F(TlsInspectorTest, APortThatNeverSpeaksTlsEndsAfterTenSecondsAndItsSocketIsGone) {
    quint16 port = 0;
    const int listener = test::listenOnLoopback(8, &port);
    ASSERT_GE(listener, 0);
    auto run = test::launchTask(TlsInspector::inspect(u"127.0.0.1"_s, port, clock));
    // The kernel completes the TCP handshake without accept(); then only the clock can end it.
    pollfd pfd{listener, POLLIN, 0};
    ASSERT_TRUE(test::waitUntil([&] { return ::poll(&pfd, 1, 0) > 0; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    clock.advance(TlsInspector::kHandshakeTimeoutMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(run->done);
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return run->done; }));
    try {
        std::rethrow_exception(run->error);
    } catch (const TlsInspectorException &e) {
        EXPECT_EQ(e.textForm(),
                  u"TlsInspectorException: TLS handshake timed out — the port is open but not speaking TLS"_s);
    }
    // The client's socket is closed: the server side reads the end (or a reset), not silence.
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    char buffer[512];
    pollfd afd{accepted, POLLIN, 0};
    ASSERT_TRUE(test::waitUntil([&] { return ::poll(&afd, 1, 0) > 0; }));
    ssize_t n = 0;
    do {
        n = ::recv(accepted, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (n > 0);  // the client hello, if any
    EXPECT_TRUE(n == 0 || errno == ECONNRESET) << n;
    ::close(accepted);
    ::close(listener);
}

TEST_F(TlsInspectorTest, AConnectionAttemptThatHangsFailsAfterFiveSecondsWithTheSocketError) {
    test::StalledListener stalled;
    ASSERT_TRUE(stalled.isValid());
    auto run = test::launchTask(TlsInspector::inspect(u"127.0.0.1"_s, stalled.port(), clock));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    clock.advance(TlsInspector::kConnectTimeoutMs);
    ASSERT_TRUE(test::waitUntil([&] { return run->done; }));
    try {
        std::rethrow_exception(run->error);
    } catch (const ToolSocketError &e) {
        EXPECT_EQ(e.message(), u"Connection timed out"_s);
    }
    // The ten-second limit has nothing left to end.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(TlsInspectorTest, RefusedConnectionsAndImpossiblePortsAreSocketErrors) {
    quint16 closedPort = 0;
    const int probe = test::listenOnLoopback(1, &closedPort);
    ::close(probe);
    EXPECT_THROW(inspect(closedPort, u"127.0.0.1"_s), ToolSocketError);
    for (qint64 port : {qint64(0), qint64(65536), qint64(70000)}) {
        try {
            runTask(TlsInspector::inspect(u"127.0.0.1"_s, port, clock));
            ADD_FAILURE() << port;
        } catch (const ToolSocketError &e) {
            EXPECT_EQ(e.message(), u"Port must be 1-65535 (got %1)"_s.arg(port));
        }
    }
}

}  // namespace
}  // namespace qo
