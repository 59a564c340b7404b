#pragma once

// A real resolver (dnsmasq) on 127.0.0.1 for one test, on a port the fixture picks, serving a small
// zone with every record type the DNS tool asks for:
//   host.test       A 10.1.2.3, AAAA 2001:db8::1
//   alias.test      CNAME host.test;  alias2.test CNAME alias.test (a chain)
//   zone.test       NS ns1.zone.test, SOA ns1.zone.test admin.zone.test 2024010101 3600 600 86400 300,
//                   MX 10 mail.zone.test
//   txt.test        TXT "ab" "cd"
//   8.8.4.4, 10.0.0.1  PTR dns.google.test, ten.test
//   nx.test         NXDOMAIN; any other name REFUSED (no upstream)

#include "support/net_util.h"
#include "support/process_util.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace qo::test {

class DnsmasqFixture {
public:
    DnsmasqFixture() {
        for (int attempt = 0; attempt < 5 && !m_process; ++attempt) {
            m_port = freeTcpPort();
            const QStringList args{
                QStringLiteral("--no-daemon"),
                QStringLiteral("--conf-file=/dev/null"),
                QStringLiteral("--port=%1").arg(m_port),
                QStringLiteral("--listen-address=127.0.0.1"),
                QStringLiteral("--bind-interfaces"),
                QStringLiteral("--no-resolv"),
                QStringLiteral("--no-hosts"),
                QStringLiteral("--pid-file"),
                QStringLiteral("--host-record=host.test,10.1.2.3,2001:db8::1"),
                QStringLiteral("--cname=alias.test,host.test"),
                QStringLiteral("--cname=alias2.test,alias.test"),
                QStringLiteral("--mx-host=zone.test,mail.zone.test,10"),
                QStringLiteral("--txt-record=txt.test,ab,cd"),
                QStringLiteral("--ptr-record=4.4.8.8.in-addr.arpa,dns.google.test"),
                QStringLiteral("--ptr-record=1.0.0.10.in-addr.arpa,ten.test"),
                QStringLiteral("--dns-rr=zone.test,2,036e7331047a6f6e65047465737400"),
                QStringLiteral("--dns-rr=zone.test,6,036e7331047a6f6e650474657374000561646d696e047a6f6e65047465"
                               "73740078a3f17500000e1000000258000151800000012c"),
                QStringLiteral("--address=/nx.test/"),
            };
            m_process = startServer(QStringLiteral("/usr/sbin/dnsmasq"), args, m_dir.filePath(QStringLiteral("log")),
                                    m_port, &m_error);
        }
    }
    ~DnsmasqFixture() { stopServer(m_process); }
    DnsmasqFixture(const DnsmasqFixture &) = delete;
    DnsmasqFixture &operator=(const DnsmasqFixture &) = delete;

    bool isRunning() const { return m_process != nullptr; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

}  // namespace qo::test
