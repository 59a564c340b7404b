#include "services/network_tools/dns_client.h"

#include "platform/net/net_error.h"
#include "platform/ssh/completion.h"

#include <QCoroTask>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <optional>

namespace qo {

namespace {

struct TypeInfo {
    DnsRecordType type;
    int code;
    const char *label;
};

constexpr std::array<TypeInfo, 8> kTypes{{{DnsRecordType::a, 1, "A"},
                                          {DnsRecordType::ns, 2, "NS"},
                                          {DnsRecordType::cname, 5, "CNAME"},
                                          {DnsRecordType::soa, 6, "SOA"},
                                          {DnsRecordType::ptr, 12, "PTR"},
                                          {DnsRecordType::mx, 15, "MX"},
                                          {DnsRecordType::txt, 16, "TXT"},
                                          {DnsRecordType::aaaa, 28, "AAAA"}}};

const QString kTruncated = QStringLiteral("Truncated DNS response");

void writeUint16(QByteArray &out, quint16 value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

quint8 byteAt(const QByteArray &m, qsizetype offset) { return static_cast<quint8>(m.at(offset)); }

quint16 readUint16(const QByteArray &m, qsizetype offset) {
    if (offset < 0 || offset + 2 > m.size()) throw DnsException(kTruncated);
    return static_cast<quint16>((byteAt(m, offset) << 8) | byteAt(m, offset + 1));
}

quint32 readUint32(const QByteArray &m, qsizetype offset) {
    if (offset < 0 || offset + 4 > m.size()) throw DnsException(kTruncated);
    return (quint32(byteAt(m, offset)) << 24) | (quint32(byteAt(m, offset + 1)) << 16) |
           (quint32(byteAt(m, offset + 2)) << 8) | quint32(byteAt(m, offset + 3));
}

// The offset just after the name that starts at `offset`.
qsizetype skipName(const QByteArray &m, qsizetype offset) {
    while (true) {
        if (offset < 0 || offset >= m.size()) throw DnsException(QStringLiteral("Unterminated name"));
        const quint8 b = byteAt(m, offset);
        if (b == 0) return offset + 1;
        if (b >= 192) return offset + 2;
        offset += b + 1;
    }
}

// The name at `offset`, following compression pointers anywhere in the message (at most 16).
QString readNameAt(const QByteArray &m, qsizetype offset) {
    QStringList labels;
    int pointers = 0;
    while (offset >= 0 && offset < m.size()) {
        const quint8 b = byteAt(m, offset);
        if (b == 0) break;
        if (b >= 192) {
            if (offset + 1 >= m.size()) throw DnsException(QStringLiteral("Truncated compression pointer"));
            if (++pointers > 16) throw DnsException(QStringLiteral("Compression pointer loop"));
            offset = ((b & 0x3F) << 8) | byteAt(m, offset + 1);
            continue;
        }
        if (offset + 1 + b > m.size()) throw DnsException(QStringLiteral("Label exceeds packet bounds"));
        QString label;
        label.reserve(b);
        for (int i = 0; i < b; ++i) label.append(QChar(byteAt(m, offset + 1 + i)));
        labels.append(label);
        offset += 1 + b;
    }
    return labels.join(QLatin1Char('.'));
}

QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

QString rcodeName(int rcode) {
    switch (rcode) {
        case 0:
            return QStringLiteral("NOERROR");
        case 1:
            return QStringLiteral("FORMERR");
        case 2:
            return QStringLiteral("SERVFAIL");
        case 3:
            return QStringLiteral("NXDOMAIN");
        case 4:
            return QStringLiteral("NOTIMPL");
        case 5:
            return QStringLiteral("REFUSED");
        default:
            return QStringLiteral("rcode%1").arg(rcode);
    }
}

QString decodeRdata(DnsRecordType type, const QByteArray &m, qsizetype start, qsizetype length) {
    const QByteArray rdata = m.mid(start, length);
    const qsizetype end = start + length;
    switch (type) {
        case DnsRecordType::a:
            if (length != 4) return hex(rdata);
            return QStringLiteral("%1.%2.%3.%4")
                .arg(byteAt(rdata, 0))
                .arg(byteAt(rdata, 1))
                .arg(byteAt(rdata, 2))
                .arg(byteAt(rdata, 3));
        case DnsRecordType::ns:
        case DnsRecordType::cname:
        case DnsRecordType::ptr:
            return readNameAt(m, start);
        case DnsRecordType::soa: {
            const QString mname = readNameAt(m, start);
            const qsizetype afterM = skipName(m, start);
            const QString rname = readNameAt(m, afterM);
            const qsizetype afterR = skipName(m, afterM);
            if (end - afterR < 20) return mname + QLatin1Char(' ') + rname + QStringLiteral(" (truncated)");
            QStringList parts{mname, rname};
            for (int i = 0; i < 5; ++i) parts.append(QString::number(readUint32(m, afterR + 4 * i)));
            return parts.join(QLatin1Char(' '));
        }
        case DnsRecordType::mx:
            if (length < 2) return QStringLiteral("(malformed)");
            return QString::number(readUint16(m, start)) + QLatin1Char(' ') + readNameAt(m, start + 2);
        case DnsRecordType::txt: {
            QStringList strings;
            qsizetype at = 0;
            while (at < rdata.size()) {
                const int len = byteAt(rdata, at);
                if (at + 1 + len > rdata.size()) break;
                QString text;
                for (int i = 0; i < len; ++i) text.append(QChar(byteAt(rdata, at + 1 + i)));
                strings.append(QLatin1Char('"') + text + QLatin1Char('"'));
                at += 1 + len;
            }
            return strings.join(QLatin1Char(' '));
        }
        case DnsRecordType::aaaa:
            if (length != 16) return hex(rdata);
            return DnsClient::formatIPv6(rdata);
    }
    return hex(rdata);
}

}  // namespace

const std::array<DnsRecordType, 8> &allDnsRecordTypes() {
    static const std::array<DnsRecordType, 8> all{DnsRecordType::a,   DnsRecordType::ns,  DnsRecordType::cname,
                                                  DnsRecordType::soa, DnsRecordType::ptr, DnsRecordType::mx,
                                                  DnsRecordType::txt, DnsRecordType::aaaa};
    return all;
}

int dnsRecordCode(DnsRecordType type) { return kTypes[static_cast<size_t>(type)].code; }

QString dnsRecordLabel(DnsRecordType type) { return QString::fromLatin1(kTypes[static_cast<size_t>(type)].label); }

std::optional<QString> reverseDnsName(const QString &text) {
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() != 4) return std::nullopt;
    QStringList reversed;
    for (const QString &piece : pieces) {
        bool ok = false;
        const int value = piece.toInt(&ok);
        if (!ok || value < 0 || value > 255) return std::nullopt;
        reversed.prepend(QString::number(value));
    }
    return reversed.join(QLatin1Char('.')) + QStringLiteral(".in-addr.arpa");
}

QByteArray DnsClient::buildQuery(const QString &name, DnsRecordType type, const SecureRandomSource &random) {
    // Labels are checked before anything is drawn or opened.
    QByteArray qname;
    for (const QString &label : name.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (label.size() > 63) {
            throw DnsException(QStringLiteral("Label \"%1\" exceeds 63 bytes").arg(label));
        }
        qname.append(static_cast<char>(label.size()));
        for (QChar c : label) qname.append(static_cast<char>(c.unicode() & 0xFF));
    }
    qname.append('\0');

    unsigned char id[2] = {0, 0};
    if (random) {
        random(id, 2);
    } else {
        systemSecureRandom()(id, 2);
    }
    QByteArray out;
    out.append(static_cast<char>(id[0]));
    out.append(static_cast<char>(id[1]));
    writeUint16(out, 0x0100);
    writeUint16(out, 1);
    writeUint16(out, 0);
    writeUint16(out, 0);
    writeUint16(out, 0);
    out.append(qname);
    writeUint16(out, static_cast<quint16>(dnsRecordCode(type)));
    writeUint16(out, 1);
    return out;
}

QList<DnsRecord> DnsClient::parseResponse(const QByteArray &m, quint16 expectedId) {
    if (m.size() < 12) throw DnsException(QStringLiteral("Response too short to contain a header"));
    const quint16 id = readUint16(m, 0);
    if (id != expectedId) {
        throw DnsException(
            QStringLiteral("Response ID %1 does not match query ID %2 (possible spoof)").arg(id).arg(expectedId));
    }
    const quint16 flags = readUint16(m, 2);
    if (!(flags & 0x8000)) throw DnsException(QStringLiteral("Response flag (QR) not set"));
    const int rcode = flags & 0x0F;
    if (rcode != 0) {
        throw DnsException(QStringLiteral("DNS server returned %1 (rcode=%2)").arg(rcodeName(rcode)).arg(rcode));
    }
    const int qdcount = readUint16(m, 4);
    const int ancount = readUint16(m, 6);
    qsizetype offset = 12;
    for (int i = 0; i < qdcount; ++i) offset = skipName(m, offset) + 4;
    QList<DnsRecord> records;
    for (int i = 0; i < ancount; ++i) {
        (void)readNameAt(m, offset);
        offset = skipName(m, offset);
        const int code = readUint16(m, offset);
        const quint32 ttl = readUint32(m, offset + 4);
        const int rdlength = readUint16(m, offset + 8);
        const qsizetype rdstart = offset + 10;
        if (rdstart + rdlength > m.size()) throw DnsException(kTruncated);
        DnsRecord record;
        record.ttl = ttl;
        const auto known =
            std::find_if(kTypes.begin(), kTypes.end(), [code](const TypeInfo &t) { return t.code == code; });
        if (known != kTypes.end()) {
            record.type = known->type;
            record.data = decodeRdata(known->type, m, rdstart, rdlength);
        } else {
            record.type = DnsRecordType::a;
            record.data = QStringLiteral("(type=%1 hex) %2").arg(code).arg(hex(m.mid(rdstart, rdlength)));
        }
        records.append(record);
        offset = rdstart + rdlength;
    }
    return records;
}

QString DnsClient::formatIPv6(const QByteArray &b) {
    std::array<int, 8> groups{};
    for (int i = 0; i < 8; ++i) groups[i] = (byteAt(b, 2 * i) << 8) | byteAt(b, 2 * i + 1);
    int bestStart = -1;
    int bestLen = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    if (bestLen < 2) bestStart = -1;
    QString out;
    for (int i = 0; i < 8;) {
        if (i == bestStart) {
            out += QStringLiteral("::");
            i += bestLen;
            continue;
        }
        if (!out.isEmpty() && !out.endsWith(QLatin1Char(':'))) out += QLatin1Char(':');
        out += QString::number(groups[i], 16);
        ++i;
    }
    return out;
}

QCoro::Task<QList<DnsRecord>> DnsClient::query(QString name, QString server, DnsRecordType type,
                                               DnsQueryOptions options) {
    Clock &clock = options.clock ? *options.clock : Clock::system();
    const QByteArray query = buildQuery(name, type, options.random);
    const quint16 queryId = readUint16(query, 0);

    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) throw SocketFailure(socket->errorString());
    QHostAddress serverAddress;
    if (!serverAddress.setAddress(server.trimmed())) {
        throw NetError(QStringLiteral("Invalid IP address: %1").arg(server));
    }
    const quint16 serverPort = options.serverPort;

    // The first datagram from the server's address and port that carries our ID settles the wait.
    // Anything else, also a datagram from the server's address with another ID, is dropped: whoever
    // can send to this port must not be able to end the lookup.
    auto done = std::make_shared<detail::Completion<QByteArray>>();
    auto settled = std::make_shared<bool>(false);
    auto settle = [done, settled](std::optional<QByteArray> answer) {
        if (*settled) return;
        *settled = true;
        detail::postToUi([done, answer] {
            if (answer) {
                done->succeed(*answer);
            } else {
                done->fail(std::make_exception_ptr(
                    DnsException(QStringLiteral("DNS query timed out (no response from server)"))));
            }
        });
    };
    QUdpSocket *raw = socket.get();
    QObject::connect(raw, &QUdpSocket::readyRead, raw, [raw, settle, settled, serverAddress, serverPort, queryId] {
        while (raw->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = raw->receiveDatagram();
            if (*settled) continue;
            if (!datagram.senderAddress().isEqual(serverAddress, QHostAddress::ConvertV4MappedToIPv4) ||
                datagram.senderPort() != serverPort) {
                continue;
            }
            const QByteArray data = datagram.data();
            if (data.size() >= 2 && readUint16(data, 0) != queryId) continue;
            settle(data);
        }
    });
    auto timer = clock.createTimer();
    timer->onTimeout = [settle] { settle(std::nullopt); };
    timer->start(options.timeout, true);

    if (raw->writeDatagram(query, serverAddress, serverPort) != query.size()) {
        const QString error = raw->errorString();
        timer.reset();
        QObject::disconnect(raw, nullptr, raw, nullptr);
        raw->close();
        throw SocketFailure(error);
    }

    std::exception_ptr failure;
    QByteArray answer;
    try {
        answer = co_await done;
    } catch (...) {
        failure = std::current_exception();
    }
    timer.reset();
    QObject::disconnect(raw, nullptr, raw, nullptr);
    raw->close();
    socket.reset();
    if (failure) std::rethrow_exception(failure);
    co_return parseResponse(answer, queryId);
}

}  // namespace qo
