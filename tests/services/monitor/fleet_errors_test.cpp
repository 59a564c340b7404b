// The fleet's failure classes: the keyword table by its order, the facts of our own failure types
// first, and the texts shown for each class.

#include "services/monitor/fleet_errors.h"

#include "l10n/catalogue.h"
#include "services/monitor/monitor_controller.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using K = FleetErrorKind;

TEST(FleetErrorsTest, TheKeywordTableDecidesByItsOrderOnTheFirstLineInAnyCase) {
    const struct {
        std::optional<QString> message;
        K kind;
        const char *host;
        std::optional<QString> detail;
    } cases[] = {
        {std::nullopt, K::unknown, "h", std::nullopt},
        {QStringLiteral("  \n \n"), K::unknown, "h", std::nullopt},
        {MonitorController::kUnsupportedOsText, K::unsupportedOs, "h", std::nullopt},
        {FleetHostKeyException(HostKeyVerdict::mismatch, QStringLiteral("h"), 22).message(), K::hostKeyMismatch, "h", {}},
        {FleetHostKeyException(HostKeyVerdict::unknown, QStringLiteral("h"), 22).message(), K::hostKeyUnknown, "h", {}},
        {QStringLiteral("Remote host key has changed"), K::hostKeyMismatch, "h", {}},
        {QStringLiteral("Host key not verified, timed out"), K::hostKeyUnverified, "h", {}},
        {QStringLiteral("SSHAuthFailError: permission denied, connection reset"), K::authFailed, "h", {}},
        {QStringLiteral("Key needs a passphrase"), K::authFailed, "h", {}},
        {QStringLiteral("Failed host lookup: 'db.internal' (OS Error: Name or service not known)"), K::unresolvedName,
         "db.internal", {}},
        {QStringLiteral("getaddrinfo: nodename nor servname provided"), K::unresolvedName, "h", {}},
        {QStringLiteral("Cannot resolve nosuch.invalid: Non-recoverable failure in name resolution"), K::unresolvedName,
         "h", {}},
        {QStringLiteral("OPERATION TIMED OUT"), K::timedOut, "h", {}},
        {QStringLiteral("Connection Refused"), K::unreachable, "h", {}},
        {QStringLiteral("Connection failed\ntimed out"), K::unreachable, "h", {}},
        {QStringLiteral("SocketException: broken"), K::unreachable, "h", {}},
        {QStringLiteral("something odd\ntimed out"), K::unknown, "h", QStringLiteral("something odd")},
        {QString(40, QLatin1Char('a')), K::unknown, "h", QString(40, QLatin1Char('a'))},
        {QStringLiteral("b") + QString(40, QLatin1Char('a')), K::unknown, "h",
         QStringLiteral("…") + QString(40, QLatin1Char('a'))},
    };
    for (const auto &c : cases) {
        const FleetErrorInfo info = classifyFleetError(c.message, QStringLiteral("h"), 22);
        EXPECT_EQ(info, (FleetErrorInfo{c.kind, QString::fromLatin1(c.host), 22, c.detail}))
            << c.message.value_or(QStringLiteral("<none>")).toStdString() << " → " << info.toString().toStdString();
    }
}

TEST(FleetErrorsTest, OurFailureTypesAreClassifiedByTheirKindBeforeTheirWords) {
    const struct {
        std::exception_ptr error;
        K kind;
    } cases[] = {
        // Words alone would call these unknown.
        {std::make_exception_ptr(SshError(SshErrorKind::authDenied, QStringLiteral("Access denied"))), K::authFailed},
        {std::make_exception_ptr(SshError(SshErrorKind::keyDecryptFailed, QStringLiteral("Bad key"))), K::authFailed},
        {std::make_exception_ptr(SshError(SshErrorKind::timeout, QStringLiteral("No reply"))), K::timedOut},
        {std::make_exception_ptr(SshError(SshErrorKind::transport, QStringLiteral("Broken pipe"))), K::unreachable},
        {std::make_exception_ptr(SshError(SshErrorKind::disconnected, QStringLiteral("EOF"))), K::unreachable},
        {std::make_exception_ptr(SshError(SshErrorKind::hostKeyRefused, QStringLiteral("Refused"))), K::hostKeyUnverified},
        {std::make_exception_ptr(FleetChannelException(QStringLiteral("Access denied"), SshErrorKind::authDenied)),
         K::authFailed},
        {std::make_exception_ptr(FleetHostKeyException(HostKeyVerdict::unknown, QStringLiteral("h"), 22)), K::hostKeyUnknown},
        // The kind says transport, the words say which part of it.
        {std::make_exception_ptr(SshError(SshErrorKind::transport, QStringLiteral("Cannot resolve h: System error"))),
         K::unresolvedName},
        {std::make_exception_ptr(SshError(SshErrorKind::transport, QStringLiteral("Connection timed out"))), K::timedOut},
        // No kind that settles it: the words decide.
        {std::make_exception_ptr(SshError(SshErrorKind::channelFailed, QStringLiteral("Permission denied"))), K::authFailed},
        {std::make_exception_ptr(std::runtime_error("Connection refused")), K::unreachable},
    };
    for (const auto &c : cases) {
        const FleetErrorInfo info =
            classifyFleetError(failureTextOf(c.error), QStringLiteral("h"), 22, failureFactsOf(c.error));
        EXPECT_EQ(info.kind, c.kind) << failureTextOf(c.error).toStdString() << " → " << info.toString().toStdString();
        EXPECT_FALSE(info.detail) << failureTextOf(c.error).toStdString();
    }
    EXPECT_EQ(classifyFleetError(QStringLiteral("whatever"), QStringLiteral("h"), 22,
                                 FailureFacts{std::nullopt, HostKeyVerdict::mismatch})
                  .kind,
              K::hostKeyMismatch);
}

TEST(FleetErrorsTest, MessagesDetailsAndTextForms) {
    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    const struct {
        K kind;
        const char *message;
    } cases[] = {
        {K::unreachable, "No connection to web:2222"},
        {K::timedOut, "No answer from web:2222"},
        {K::unresolvedName, "Can't resolve web"},
        {K::authFailed, "Auth failed. Reconnect by hand."},
        {K::hostKeyUnknown, "Unknown host key. Open it by hand."},
        {K::hostKeyMismatch, "Host key CHANGED. Possible attack."},
        {K::hostKeyUnverified, "Host key not verified. Check it by hand."},
        {K::unsupportedOs, "Unknown remote system. Not watched."},
        {K::unknown, "Error"},
    };
    for (const auto &c : cases) {
        const FleetErrorInfo info{c.kind, QStringLiteral("web"), 2222, std::nullopt};
        EXPECT_EQ(fleetErrorMessage(*en, info), QString::fromUtf8(c.message));
        const bool ownDetail = c.kind == K::hostKeyUnknown || c.kind == K::hostKeyMismatch || c.kind == K::unsupportedOs;
        EXPECT_EQ(fleetErrorDetail(*en, info) == fleetErrorMessage(*en, info), !ownDetail);
    }
    EXPECT_TRUE(fleetErrorDetail(*en, {K::hostKeyUnknown, QString(), 0, {}}).startsWith(QStringLiteral("This server's host key")));
    const FleetErrorInfo odd{K::unknown, QStringLiteral("web"), 22, QStringLiteral("odd thing")};
    EXPECT_EQ(fleetErrorMessage(*en, odd), QStringLiteral("Error · odd thing"));
    EXPECT_EQ(odd.toString(), QStringLiteral("FleetErrorInfo(FleetErrorKind.unknown, web:22, detail: odd thing)"));
    EXPECT_EQ(fleetErrorKindText(K::hostKeyMismatch), QStringLiteral("FleetErrorKind.hostKeyMismatch"));
    EXPECT_EQ(FleetHostKeyException(HostKeyVerdict::mismatch, QStringLiteral("h"), 22).message(),
              QStringLiteral("Host key MISMATCH for h:22 — the key the server presents is not the one stored in Known "
                             "hosts. Refusing to connect."));
}

}  // namespace
}  // namespace qo
