// Host-key decisions against the stored known hosts, and the own Mac's loopback policy: what is
// accepted, what is refused with which lines, what is stored and what is reported.

#include "services/session/host_key_verifier.h"
#include "services/session/local_host_key_policy.h"
#include "services/session/terminal_messages.h"

#include "../storage/storage_fixture.h"
#include "support/qt_print.h"

#include <QCoroTask>
#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

const QByteArray kDigest = QByteArray::fromHex("0aff00112233445566778899aabbccdd");
const QString kFingerprint = QStringLiteral("MD5:0a:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd");
const QString kOtherFingerprint = QStringLiteral("MD5:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:01");

class HostKeyTest : public test::StorageTest {
protected:
    void SetUp() override {
        start();
        verifier = std::make_unique<HostKeyVerifier>(*storage, clock);
    }

    SSHConnection connection(const QString &host = QStringLiteral("example.org"), qint64 port = 2222) {
        SSHConnection c;
        c.id = QStringLiteral("c1");
        c.name = QStringLiteral("box");
        c.host = host;
        c.port = port;
        c.username = QStringLiteral("me");
        return c;
    }

    void storeKnown(const QString &fingerprint, const QString &type = QStringLiteral("ssh-ed25519")) {
        KnownHost k;
        k.host = QStringLiteral("example.org");
        k.port = 2222;
        k.hostKeyType = type;
        k.fingerprint = fingerprint;
        k.firstSeen = DateTime::fromMillisecondsSinceEpoch(1'600'000'000'000);
        k.lastSeen = k.firstSeen;
        runTask(storage->saveKnownHost(k));
    }

    // A context for the connection that records everything a decision touches.
    HostKeyDecisionContext recordingContext(SSHConnection c) {
        HostKeyDecisionContext context;
        context.connection = std::move(c);
        context.write = [this](const QString &text) { written += text; };
        context.setRefusal = [this](HostKeyVerdict v) { refusal = v; };
        context.onHostKeyEvent = [this](HostKeyVerdict v, const HostKeyEvaluation &e) { events.push_back({v, e}); };
        return context;
    }

    // Runs one decision and records everything it touched.
    bool decide(SSHConnection c, HostKeyPrompter prompter, const QByteArray &digest = kDigest,
                LocalHostKeyPolicy *policy = nullptr) {
        HostKeyDecisionContext context = recordingContext(std::move(c));
        context.prompter = std::move(prompter);
        context.localPolicy = policy;
        return runTask(decideHostKey(context, *verifier, messages, QStringLiteral("ssh-ed25519"), digest));
    }

    HostKeyPrompter answering(bool answer) {
        return [this, answer](HostKeyEvaluation e) -> QCoro::Task<bool> {
            prompts.push_back(e);
            co_return answer;
        };
    }

    std::unique_ptr<HostKeyVerifier> verifier;
    TerminalMessages messages;
    QString written;
    std::optional<HostKeyVerdict> refusal;
    std::vector<std::pair<HostKeyVerdict, HostKeyEvaluation>> events;
    std::vector<HostKeyEvaluation> prompts;
};

TEST_F(HostKeyTest, FormatsTheDigestAsColonSeparatedLowerCaseHex) {
    EXPECT_EQ(HostKeyVerifier::formatMd5(kDigest), kFingerprint);
}

TEST_F(HostKeyTest, EvaluatesAgainstTheEntryForHostAndPortOnly) {
    struct Case {
        const char *name;
        std::optional<QString> stored;
        QString storedType;
        qint64 port;
        HostKeyVerdict verdict;
    };
    const Case cases[] = {
        {"no entry", std::nullopt, {}, 2222, HostKeyVerdict::unknown},
        {"same fingerprint", kFingerprint, QStringLiteral("ssh-ed25519"), 2222, HostKeyVerdict::matches},
        {"same fingerprint, other key type", kFingerprint, QStringLiteral("ssh-rsa"), 2222, HostKeyVerdict::matches},
        {"other fingerprint", kOtherFingerprint, QStringLiteral("ssh-ed25519"), 2222, HostKeyVerdict::mismatch},
        {"entry on another port", kFingerprint, QStringLiteral("ssh-ed25519"), 22, HostKeyVerdict::unknown},
    };
    for (const Case &c : cases) {
        runTask(storage->clearKnownHosts());
        if (c.stored) storeKnown(*c.stored, c.storedType);
        const HostKeyEvaluation e =
            verifier->evaluate(QStringLiteral("example.org"), QStringLiteral("ssh-ed25519"), c.port, kDigest);
        EXPECT_EQ(e.verdict, c.verdict) << c.name;
        EXPECT_EQ(e.fingerprint, kFingerprint) << c.name;
        EXPECT_EQ(e.known.has_value(), c.verdict != HostKeyVerdict::unknown) << c.name;
        EXPECT_FALSE(e.isLocalMac);
    }
}

TEST_F(HostKeyTest, AcceptedNewKeyIsStoredReportedOnceAndLaterOnlyStampedAsSeen) {
    EXPECT_TRUE(decide(connection(), answering(true)));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].verdict, HostKeyVerdict::unknown);
    EXPECT_EQ(prompts[0].host, QStringLiteral("example.org"));
    EXPECT_EQ(prompts[0].port, 2222);
    EXPECT_EQ(prompts[0].keyType, QStringLiteral("ssh-ed25519"));
    EXPECT_EQ(prompts[0].fingerprint, kFingerprint);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_FALSE(refusal);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, HostKeyVerdict::unknown);

    const KnownHost first = *storage->getKnownHost(QStringLiteral("example.org"), 2222);
    EXPECT_EQ(first.fingerprint, kFingerprint);
    EXPECT_EQ(first.hostKeyType, QStringLiteral("ssh-ed25519"));
    EXPECT_EQ(first.lastSeen, first.firstSeen);

    clock.advance(60'000);
    EXPECT_TRUE(decide(connection(), answering(false)));
    EXPECT_EQ(prompts.size(), 1u) << "a matching key is never prompted";
    EXPECT_EQ(events.size(), 1u) << "a matching key is never reported";
    const KnownHost later = *storage->getKnownHost(QStringLiteral("example.org"), 2222);
    EXPECT_EQ(later.firstSeen, first.firstSeen);
    EXPECT_EQ(later.lastSeen->microsecondsSinceEpoch(), first.firstSeen.microsecondsSinceEpoch() + 60'000'000);
}

TEST_F(HostKeyTest, UnknownKeysAreRefusedWithoutPrompterOrConsent) {
    struct Case {
        const char *name;
        bool hasPrompter;
        bool throws;
        QString line;
    };
    const Case cases[] = {
        {"no prompter", false, false, QStringLiteral("\r\n[Unknown host key. Connection refused (no prompter).]\r\n")},
        {"declined", true, false, QStringLiteral("\r\n[User declined the host key. Connection refused.]\r\n")},
        {"prompt broke down", true, true, QStringLiteral("\r\n[User declined the host key. Connection refused.]\r\n")},
    };
    for (const Case &c : cases) {
        written.clear();
        refusal.reset();
        HostKeyPrompter prompter;
        if (c.hasPrompter) {
            prompter = c.throws ? HostKeyPrompter([](HostKeyEvaluation) -> QCoro::Task<bool> {
                throw std::runtime_error("dialog gone");
                co_return true;
            })
                                : answering(false);
        }
        EXPECT_FALSE(decide(connection(), prompter)) << c.name;
        EXPECT_EQ(written, c.line) << c.name;
        EXPECT_EQ(refusal, HostKeyVerdict::unknown) << c.name;
        EXPECT_TRUE(events.empty()) << c.name;
        EXPECT_FALSE(storage->getKnownHost(QStringLiteral("example.org"), 2222)) << c.name;
    }
}

TEST_F(HostKeyTest, ChangedKeyIsRefusedWithBothFingerprintsNeverPromptedAndReportedOnce) {
    storeKnown(kOtherFingerprint);
    EXPECT_FALSE(decide(connection(), answering(true)));
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(written, QStringLiteral("\r\n[!! Host key MISMATCH for example.org:2222]\r\n"
                                      "[Stored:  MD5:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:01]\r\n"
                                      "[Server:  MD5:0a:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd]\r\n"
                                      "[Refusing to connect. If the server was rebuilt on purpose, remove the entry "
                                      "from Known Hosts and try again.]\r\n"));
    EXPECT_EQ(refusal, HostKeyVerdict::mismatch);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, HostKeyVerdict::mismatch);
    EXPECT_EQ(events[0].second.known->fingerprint, kOtherFingerprint);
    EXPECT_EQ(storage->getKnownHost(QStringLiteral("example.org"), 2222)->fingerprint, kOtherFingerprint);
}

TEST_F(HostKeyTest, AConnectionNobodyWantsAnyMoreIsRefusedWithoutALineOrAStoredKey) {
    bool cancelled = false;
    HostKeyDecisionContext context = recordingContext(connection());
    context.cancelled = [&cancelled] { return cancelled; };
    // The tab is closed while the prompt is open; the answer comes afterwards.
    context.prompter = [&cancelled](HostKeyEvaluation) -> QCoro::Task<bool> {
        cancelled = true;
        co_return true;
    };
    EXPECT_FALSE(runTask(decideHostKey(context, *verifier, messages, QStringLiteral("ssh-ed25519"), kDigest)));
    EXPECT_TRUE(written.isEmpty());
    EXPECT_FALSE(refusal);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(storage->getKnownHost(QStringLiteral("example.org"), 2222));
    // Closed before the check: not even a prompt.
    context.prompter = answering(true);
    EXPECT_FALSE(runTask(decideHostKey(context, *verifier, messages, QStringLiteral("ssh-ed25519"), kDigest)));
    EXPECT_TRUE(prompts.empty());
}

TEST_F(HostKeyTest, AStorageFailureWhileTrustingFailsTheCheckAndReportsNothing) {
    // A host name this long cannot be a key of the box store, so storing the trusted key fails.
    EXPECT_ANY_THROW(decide(connection(QString(300, u'h')), answering(true)));
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(events.empty());
}

// --- the own Mac over loopback

SSHConnection localMac() {
    SSHConnection c;
    c.id = kLocalMacId;
    c.name = QStringLiteral("This Mac");
    c.host = QStringLiteral("127.0.0.1");
    c.port = 22;
    c.username = QStringLiteral("me");
    return c;
}

QString publicLineFor(const QByteArray &blob) {
    return QStringLiteral("ssh-ed25519 ") + QString::fromLatin1(blob.toBase64()) + QStringLiteral(" root@mac");
}

class LocalMacTest : public HostKeyTest {
protected:
    LocalHostKeyPolicy policyWith(QStringList lines) {
        return LocalHostKeyPolicy(*storage, [lines]() -> QCoro::Task<QStringList> { co_return lines; });
    }
    QString pin() const { return storage->getMeta(LocalHostKeyPolicy::kPinKey).toString(); }

    const QByteArray blob = QByteArray("\x00\x00\x00\x0bssh-ed25519-blob", 20);
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Md5);
};

TEST_F(LocalMacTest, ReadsTheBlobDigestOfAPublicLineAndSkipsBrokenOnes) {
    EXPECT_EQ(LocalHostKeyPolicy::blobMd5OfPublicLine(publicLineFor(blob)), digest);
    EXPECT_EQ(LocalHostKeyPolicy::blobMd5OfPublicLine(QStringLiteral("  ssh-ed25519\t") +
                                                      QString::fromLatin1(blob.toBase64())),
              digest);
    for (const char *broken : {"ssh-ed25519", "", "   ", "ssh-ed25519 !!notbase64!!", " AAAA"}) {
        EXPECT_FALSE(LocalHostKeyPolicy::blobMd5OfPublicLine(QString::fromLatin1(broken))) << broken;
    }
}

TEST_F(LocalMacTest, AMatchingSystemKeyIsAcceptedSilentlyAndReplacesAnOlderPin) {
    runTask(storage->putMeta(LocalHostKeyPolicy::kPinKey, kOtherFingerprint));
    auto policy = policyWith({QStringLiteral("ssh-ed25519"), publicLineFor(blob)});
    EXPECT_TRUE(decide(localMac(), answering(false), digest, &policy));
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(pin(), HostKeyVerifier::formatMd5(digest));
}

TEST_F(LocalMacTest, FirstUseAsksPinsAndReportsOrRefusesWithoutSendingThePassword) {
    auto policy = policyWith({});
    EXPECT_FALSE(decide(localMac(), answering(false), digest, &policy));
    const QString fp = HostKeyVerifier::formatMd5(digest);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(prompts[0].isLocalMac);
    EXPECT_FALSE(prompts[0].known);
    EXPECT_EQ(written, QStringLiteral("\r\n[This Mac's SSH host key was not confirmed: ") + fp +
                           QStringLiteral("]\r\n[Connection refused. Your password was not sent.]\r\n"));
    EXPECT_EQ(refusal, HostKeyVerdict::unknown);
    EXPECT_TRUE(pin().isEmpty());

    written.clear();
    EXPECT_TRUE(decide(localMac(), answering(true), digest, &policy));
    EXPECT_EQ(written, QStringLiteral("[Pinned this Mac's SSH host key: ") + fp + QStringLiteral("]\r\n"));
    EXPECT_EQ(pin(), fp);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, HostKeyVerdict::unknown);
    EXPECT_TRUE(events[0].second.isLocalMac);

    written.clear();
    EXPECT_TRUE(decide(localMac(), answering(false), digest, &policy)) << "the pin now matches";
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(prompts.size(), 2u);
}

TEST_F(LocalMacTest, MismatchesNameWhatWasExpectedAndTheWayOut) {
    const QString fp = HostKeyVerifier::formatMd5(digest);
    const QByteArray otherBlob("other-key-blob");
    struct Case {
        const char *name;
        QStringList systemLines;
        std::optional<QString> storedPin;
        QString expectation;
        QString hint;
    };
    const Case cases[] = {
        {"system key differs", {publicLineFor(otherBlob)}, kOtherFingerprint,
         QStringLiteral("[Expected: one of this Mac's host keys (/etc/ssh). Another program may be listening on port 22.]"),
         messages.localMacSystemKeyMismatch},
        {"pin differs", {}, kOtherFingerprint, QStringLiteral("[Pinned:  ") + kOtherFingerprint + QLatin1Char(']'),
         messages.localMacPinnedKeyMismatch},
    };
    for (const Case &c : cases) {
        written.clear();
        events.clear();
        if (c.storedPin) runTask(storage->putMeta(LocalHostKeyPolicy::kPinKey, *c.storedPin));
        auto policy = policyWith(c.systemLines);
        EXPECT_FALSE(decide(localMac(), answering(true), digest, &policy)) << c.name;
        EXPECT_TRUE(prompts.empty()) << c.name;
        EXPECT_EQ(written, QStringLiteral("\r\n[!! Host key MISMATCH for 127.0.0.1:22]\r\n") + c.expectation +
                               QStringLiteral("\r\n[Server:  ") + fp +
                               QStringLiteral("]\r\n[Refusing to connect. Your password was not sent. ") + c.hint +
                               QStringLiteral("]\r\n"))
            << c.name;
        EXPECT_EQ(refusal, HostKeyVerdict::mismatch) << c.name;
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].second.verdict, HostKeyVerdict::mismatch);
        EXPECT_FALSE(events[0].second.known);
        EXPECT_EQ(pin(), kOtherFingerprint) << c.name << ": a mismatch never changes the pin";
    }
}

TEST_F(LocalMacTest, AFailingSystemKeyQueryFallsBackToThePin) {
    LocalHostKeyPolicy policy(*storage, []() -> QCoro::Task<QStringList> {
        throw std::runtime_error("no platform channel");
        co_return QStringList();
    });
    runTask(storage->putMeta(LocalHostKeyPolicy::kPinKey, HostKeyVerifier::formatMd5(digest)));
    EXPECT_EQ(runTask(policy.check(digest)).outcome, LocalHostKeyOutcome::pinnedMatch);
}

TEST_F(LocalMacTest, OtherConnectionsToLoopbackUseTheKnownHosts) {
    auto policy = policyWith({publicLineFor(blob)});
    SSHConnection viaProxy = localMac();
    viaProxy.httpProxyHost = QStringLiteral("proxy");
    EXPECT_FALSE(decide(viaProxy, {}, digest, &policy));
    EXPECT_EQ(written, QStringLiteral("\r\n[Unknown host key. Connection refused (no prompter).]\r\n"));
}

}  // namespace
}  // namespace qo
