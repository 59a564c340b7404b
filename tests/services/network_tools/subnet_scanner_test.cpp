#include "services/network_tools/subnet_scanner.h"

#include "support/run_task.h"

#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qo {
namespace {

using namespace Qt::StringLiterals;

TEST(SubnetScannerTest, ExpandsAddressesBlocksAndRanges) {
    EXPECT_EQ(SubnetScanner::expandTarget(u" 192.168.001.1 "_s), QStringList{u"192.168.1.1"_s});
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.5/32"_s), QStringList{u"10.0.0.5"_s});
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.5/31"_s), (QStringList{u"10.0.0.4"_s, u"10.0.0.5"_s}));
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.5/30"_s), (QStringList{u"10.0.0.5"_s, u"10.0.0.6"_s}));

    const QStringList c24 = SubnetScanner::expandTarget(u"192.168.1.77/24"_s);
    ASSERT_EQ(c24.size(), 254);
    EXPECT_EQ(c24.first(), u"192.168.1.1"_s);
    EXPECT_EQ(c24.last(), u"192.168.1.254"_s);

    const QStringList c16 = SubnetScanner::expandTarget(u"10.0.0.0/16"_s);
    ASSERT_EQ(c16.size(), 65534);
    EXPECT_EQ(c16.first(), u"10.0.0.1"_s);
    EXPECT_EQ(c16.last(), u"10.0.255.254"_s);

    const QStringList range = SubnetScanner::expandTarget(u"10.0.0.10-20"_s);
    ASSERT_EQ(range.size(), 11);
    EXPECT_EQ(range.first(), u"10.0.0.10"_s);
    EXPECT_EQ(range.last(), u"10.0.0.20"_s);
    // Across an octet, every address including .0 and .255.
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.255-10.0.1.0"_s), (QStringList{u"10.0.0.255"_s, u"10.0.1.0"_s}));
    // "/" is looked at first: this is a block, and its "-" a bad prefix.
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.1/32"_s).size(), 1);
}

TEST(SubnetScannerTest, RefusesBadOrHugeTargetsWithTheirMessages) {
    const struct {
        QString target;
        QString message;
    } cases[] = {
        {u"  "_s, u"Target must not be empty"_s},
        {u"10.0.0.0/15"_s, u"Refusing to expand prefix /15 — too many hosts (131072). Use a /16 or smaller subnet."_s},
        {u"10.0.0.0/0"_s,
         u"Refusing to expand prefix /0 — too many hosts (4294967296). Use a /16 or smaller subnet."_s},
        {u"10.0.0.0/33"_s, u"CIDR prefix must be 0-32 (got \"33\")"_s},
        {u"10.0.0.0/8-9"_s, u"CIDR prefix must be 0-32 (got \"8-9\")"_s},
        {u"10.0.0.0/8/8"_s, u"Invalid CIDR \"10.0.0.0/8/8\""_s},
        {u"10.0.0.20-10"_s, u"Range end is before start"_s},
        {u"10.0.0.1-256"_s, u"Invalid range end \"256\""_s},
        {u"10.0.0.1-2-3"_s, u"Invalid range \"10.0.0.1-2-3\""_s},
        {u"10.0.0.0-10.1.0.0"_s, u"Refusing to expand range — too large (65537 hosts)."_s},
        {u"10.0.0"_s, u"Not an IPv4 address: \"10.0.0\""_s},
        {u"10.0.0.300"_s, u"Invalid IPv4 octet \"300\" in \"10.0.0.300\""_s},
        {u"10.0.x.1/24"_s, u"Invalid IPv4 octet \"x\" in \"10.0.x.1\""_s},
    };
    for (const auto &c : cases) {
        try {
            SubnetScanner::expandTarget(c.target);
            ADD_FAILURE() << "accepted " << c.target.toStdString();
        } catch (const ToolFormatError &e) {
            EXPECT_EQ(e.message(), c.message) << c.target.toStdString();
        }
    }
    // 65,536 addresses is the most a range may hold.
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.0-10.0.255.255"_s).size(), 65536);
}

// Probes that answer from a table after a short real delay, counting what is in flight.
struct FakeNetwork {
    std::map<QString, quint16> open;  // address -> the one port that accepts
    std::map<QString, std::optional<QString>> names;
    int inFlight = 0;
    int maxInFlight = 0;
    QStringList attempts;

    SubnetScanProbes probes() {
        SubnetScanProbes p;
        p.connect = [this](QString ip, quint16 port, std::chrono::milliseconds timeout) -> QCoro::Task<bool> {
            EXPECT_EQ(timeout, std::chrono::milliseconds(800));
            attempts.append(ip + u':' + QString::number(port));
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
            QTimer delay;
            delay.setSingleShot(true);
            delay.start(2);
            co_await delay;
            --inFlight;
            const auto it = open.find(ip);
            co_return it != open.end() && it->second == port;
        };
        p.reverseLookup = [this](QString ip, std::chrono::milliseconds) -> QCoro::Task<std::optional<QString>> {
            const auto it = names.find(ip);
            std::optional<QString> name = it == names.end() ? std::nullopt : it->second;
            co_return name;
        };
        return p;
    }
};

struct Collected {
    QList<SubnetScanEvent> events;
    int done = 0;
    Subscription subscription;
};

TEST(SubnetScannerScanTest, ProbesAtMostTwentyAtOnceAndReportsEachFindBeforeItsProgress) {
    FakeNetwork net;
    const QStringList addresses = SubnetScanner::expandTarget(u"10.0.0.0/26"_s);  // 62 hosts
    net.open = {{u"10.0.0.5"_s, 22}, {u"10.0.0.40"_s, 80}, {u"10.0.0.41"_s, 445}};
    net.names = {{u"10.0.0.5"_s, u"nas.lan"_s}, {u"10.0.0.40"_s, u"10.0.0.40"_s}};
    Collected c;
    auto run = SubnetScanner::scan(addresses, net.probes());
    QCoreApplication::processEvents();
    EXPECT_TRUE(net.attempts.isEmpty()) << "nothing starts before it is listened to";
    c.subscription = run->listen([&](const SubnetScanEvent &e) { c.events.append(e); }, [](std::exception_ptr) {},
                                 [&] { ++c.done; });
    ASSERT_TRUE(test::waitUntil([&] { return c.done == 1; }));
    EXPECT_EQ(net.maxInFlight, 20);

    QList<SubnetScanResult> found;
    int lastDone = 0;
    for (qsizetype i = 0; i < c.events.size(); ++i) {
        if (const auto *f = std::get_if<SubnetScanFound>(&c.events[i])) {
            found.append(f->result);
            // The find comes just before the progress of the same probe.
            ASSERT_LT(i + 1, c.events.size());
            const auto *next = std::get_if<SubnetScanProgressEvent>(&c.events[i + 1]);
            ASSERT_TRUE(next);
            EXPECT_EQ(next->progress.alive, found.size());
        } else {
            const auto &p = std::get<SubnetScanProgressEvent>(c.events[i]).progress;
            EXPECT_EQ(p.total, 62);
            EXPECT_EQ(p.done, lastDone + 1);
            lastDone = p.done;
        }
    }
    EXPECT_EQ(lastDone, 62);
    ASSERT_EQ(found.size(), 3);
    std::map<QString, SubnetScanResult> byIp;
    for (const auto &r : found) byIp[r.ip] = r;
    EXPECT_EQ(byIp[u"10.0.0.5"_s].port, 22);
    EXPECT_EQ(byIp[u"10.0.0.5"_s].hostname, u"nas.lan"_s);
    // A reverse name that is the address itself is no name.
    EXPECT_EQ(byIp[u"10.0.0.40"_s].hostname, std::nullopt);
    EXPECT_EQ(byIp[u"10.0.0.41"_s].port, 445);
    EXPECT_GT(byIp[u"10.0.0.41"_s].latency, std::chrono::microseconds(0));
    // Ports in order, stopping at the first that answers.
    EXPECT_EQ(net.attempts.filter(u"10.0.0.5:"_s),
              (QStringList{u"10.0.0.5:80"_s, u"10.0.0.5:443"_s, u"10.0.0.5:22"_s}));
    EXPECT_EQ(net.attempts.filter(u"10.0.0.7:"_s).size(), 4);
}

TEST(SubnetScannerScanTest, ProbesThatAnswerAtOnceDoNotDeepenTheStack) {
    // A connector that never waits ends each probe inside the call that started it.
    SubnetScanProbes probes;
    probes.connect = [](QString ip, quint16 port, std::chrono::milliseconds) -> QCoro::Task<bool> {
        co_return ip == u"10.0.63.254"_s && port == 443;
    };
    probes.reverseLookup = [](QString, std::chrono::milliseconds) -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    int found = 0;
    int done = 0;
    SubnetScanProgress last;
    auto run = SubnetScanner::scan(SubnetScanner::expandTarget(u"10.0.0.0/18"_s), probes);
    Subscription s = run->listen(
        [&](const SubnetScanEvent &e) {
            if (std::holds_alternative<SubnetScanFound>(e)) ++found;
            if (const auto *p = std::get_if<SubnetScanProgressEvent>(&e)) last = p->progress;
        },
        [](std::exception_ptr) {}, [&] { ++done; });
    ASSERT_TRUE(test::waitUntil([&] { return done == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(last.done, 16382);
    EXPECT_EQ(last.alive, 1);
}

TEST(SubnetScannerScanTest, CancellingStopsNewProbesAndDeliversNothingMore) {
    FakeNetwork net;
    Collected c;
    auto run = SubnetScanner::scan(SubnetScanner::expandTarget(u"10.0.0.0/24"_s), net.probes());
    c.subscription = run->listen(
        [&](const SubnetScanEvent &e) {
            c.events.append(e);
            if (c.events.size() == 5) c.subscription.cancel();
        },
        [](std::exception_ptr) {}, [&] { ++c.done; });
    ASSERT_TRUE(test::waitUntil([&] { return c.events.size() >= 5 && net.inFlight == 0; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(c.events.size(), 5);
    EXPECT_EQ(c.done, 0);
    // The probes in flight at the cancel ran out; no new address was tried.
    EXPECT_LT(net.attempts.size(), 25 * 4);
}

}  // namespace
}  // namespace qo
