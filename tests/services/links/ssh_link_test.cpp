#include "services/links/ssh_link.h"

#include "support/fake_clock.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {

void PrintTo(const SshLinkTarget &t, std::ostream *os) { *os << t.toString().toStdString(); }

namespace {

SshLinkTarget target(const char *host, std::optional<QString> user, std::optional<int> port) {
    return {QString::fromUtf8(host), std::move(user), port};
}

TEST(ParseSshUriTest, Table) {
    const QString alice = QStringLiteral("alice");
    struct Case {
        const char *link;
        std::optional<SshLinkTarget> expected;
    } const cases[] = {
        {"ssh://alice@build.example.org:2222", target("build.example.org", alice, 2222)},
        {"ssh://build.example.org", target("build.example.org", std::nullopt, std::nullopt)},
        {"ssh://alice@10.0.0.5", target("10.0.0.5", alice, std::nullopt)},
        // The password after the colon is dropped.
        {"ssh://alice:s3cret@host:22", target("host", alice, 22)},
        // An empty user part is no user; so is a user part that is only a password.
        {"ssh://@host", target("host", std::nullopt, std::nullopt)},
        {"ssh://:pw@host", target("host", std::nullopt, std::nullopt)},
        // The scheme is compared in lower case.
        {"SSH://alice@host:2200", target("host", alice, 2200)},
        // Path, query and fragment are ignored.
        {"ssh://alice@host:2222/var/log?x=1#top", target("host", alice, 2222)},
        {"ssh://[2001:db8::1]:2222", target("2001:db8::1", std::nullopt, 2222)},
        {"ssh://al%20ice@host", target("host", QStringLiteral("al ice"), std::nullopt)},
        {"ssh://host:1", target("host", std::nullopt, 1)},
        {"ssh://host:65535", target("host", std::nullopt, 65535)},
        // Rejected: ports outside 1 to 65535, an unreadable port, no host, another scheme, no link.
        {"ssh://host:0", std::nullopt},
        {"ssh://host:70000", std::nullopt},
        {"ssh://host:abc", std::nullopt},
        {"ssh://alice@", std::nullopt},
        {"ssh:///path", std::nullopt},
        {"sftp://alice@host", std::nullopt},
        {"https://host", std::nullopt},
        {"host", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parseSshUri(QString::fromUtf8(c.link)), c.expected) << c.link;
    }
}

TEST(ParseSshUriTest, TextForm) {
    EXPECT_EQ(target("host", QStringLiteral("alice"), 2222).toString(),
              QStringLiteral("SshLinkTarget(host: host, user: alice, port: 2222)"));
    EXPECT_EQ(target("host", std::nullopt, std::nullopt).toString(),
              QStringLiteral("SshLinkTarget(host: host, user: null, port: null)"));
}

// A link source the test pushes links into.
struct Links {
    BroadcastController<QString> controller;
    LinkSource source() {
        return [this](std::function<void(const QString &)> onLink) { return controller.stream().listen(onLink); };
    }
};

struct Harness {
    test::FakeClock clock;
    Links links;
    QList<SshLinkTarget> opened;
    bool windowShown = true;
    OsIntegration integration{links.source(),
                              [this](const SshLinkTarget &t) {
                                  if (!windowShown) return false;
                                  opened << t;
                                  return true;
                              },
                              clock};
};

TEST(OsIntegrationTest, ALinkOpensTheFormWithItsTarget) {
    Harness h;
    h.integration.start();
    h.links.controller.add(QStringLiteral("ssh://alice:pw@build.example.org:2222/ignored"));
    ASSERT_EQ(h.opened.size(), 1);
    EXPECT_EQ(h.opened[0], target("build.example.org", QStringLiteral("alice"), 2222));
    // Links that do not parse are ignored silently.
    h.links.controller.add(QStringLiteral("ssh://host:0"));
    h.links.controller.add(QStringLiteral("mailto:alice@example.org"));
    EXPECT_EQ(h.opened.size(), 1);
}

TEST(OsIntegrationTest, TheSameLinkWithinTwoSecondsOpensOneForm) {
    Harness h;
    h.integration.start();
    const QString link = QStringLiteral("ssh://alice@host");
    h.links.controller.add(link);
    h.clock.advance(1999);
    h.links.controller.add(link);
    EXPECT_EQ(h.opened.size(), 1);
    // Another link is not a repeat.
    h.links.controller.add(QStringLiteral("ssh://bob@host"));
    EXPECT_EQ(h.opened.size(), 2);
    h.links.controller.add(link);
    EXPECT_EQ(h.opened.size(), 3);
    h.clock.advance(2000);
    h.links.controller.add(link);
    EXPECT_EQ(h.opened.size(), 4);
}

TEST(OsIntegrationTest, ALinkThatFailsToParseKeepsTheWindowOfThePreviousOne) {
    Harness h;
    h.integration.start();
    const QString link = QStringLiteral("ssh://alice@host");
    h.links.controller.add(link);
    h.clock.advance(1000);
    h.links.controller.add(QStringLiteral("ssh://host:70000"));
    h.clock.advance(500);
    h.links.controller.add(link);
    EXPECT_EQ(h.opened.size(), 1);
}

TEST(OsIntegrationTest, NothingArrivesBeforeStartOrAfterDispose) {
    Harness h;
    h.links.controller.add(QStringLiteral("ssh://early@host"));
    h.integration.start();
    h.links.controller.add(QStringLiteral("ssh://a@host"));
    h.integration.dispose();
    h.links.controller.add(QStringLiteral("ssh://b@host"));
    ASSERT_EQ(h.opened.size(), 1);
    EXPECT_EQ(h.opened[0].user, QStringLiteral("a"));
}

}  // namespace
}  // namespace qo
