#pragma once

// A minimal DNS stub resolver over UDP: one recursive question for one name and one record type to
// a resolver given as an IP address literal, one answer, its answer section as display text.
// buildQuery and parseResponse are the wire code; query is the exchange around them. Nothing is kept
// between calls: each query owns its socket, which is closed on every path.

#include "core/clock.h"
#include "services/network_tools/net_tool_support.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The record types that can be asked for, in the order of the lookup screen's list.
enum class DnsRecordType { a, ns, cname, soa, ptr, mx, txt, aaaa };

const std::array<DnsRecordType, 8> &allDnsRecordTypes();
int dnsRecordCode(DnsRecordType type);
QString dnsRecordLabel(DnsRecordType type);

// One answer record as the screen shows it.
struct DnsRecord {
    DnsRecordType type = DnsRecordType::a;
    quint32 ttl = 0;
    QString data;
    bool operator==(const DnsRecord &) const = default;
};

class DnsException : public NetToolException {
public:
    explicit DnsException(const QString &message) : NetToolException(QStringLiteral("DnsException"), message) {}
};

// The seams of an exchange: the resolver's port, how long to wait, the clock and the ID source.
struct DnsQueryOptions {
    quint16 serverPort = 53;
    std::chrono::milliseconds timeout = std::chrono::seconds(5);
    Clock *clock = nullptr;     // the system clock when none
    SecureRandomSource random;  // the system's secure source when empty
};

// The reverse-lookup name of a dotted-quad IPv4 text ("8.8.4.4" → "4.4.8.8.in-addr.arpa"), or none.
std::optional<QString> reverseDnsName(const QString &text);

class DnsClient {
public:
    // The records of the answer section, in message order. Fails with DnsException, SocketFailure
    // (socket errors) or NetError (a server text that is no IP address literal).
    static QCoro::Task<QList<DnsRecord>> query(QString name, QString server, DnsRecordType type,
                                               DnsQueryOptions options = {});

    // A query message; its first two bytes are the message ID, drawn from `random`.
    static QByteArray buildQuery(const QString &name, DnsRecordType type, const SecureRandomSource &random = {});
    // The answer records of a response, checked against the expected ID.
    static QList<DnsRecord> parseResponse(const QByteArray &message, quint16 expectedId);

    // Eight 16-bit groups as text, the longest run of two or more zero groups written "::".
    static QString formatIPv6(const QByteArray &sixteenBytes);
};

}  // namespace qo
