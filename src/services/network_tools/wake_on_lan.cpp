#include "services/network_tools/wake_on_lan.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <qcoro/qcorotask.h>

#include <sys/socket.h>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

int hexValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

void requireSixBytes(const QByteArray &bytes) {
    if (bytes.size() != 6) {
        throw ToolArgumentError(u"mac"_s, u"MAC must be 6 bytes (got %1)"_s.arg(bytes.size()),
                                QString::fromLatin1(bytes.toHex()));
    }
}

}  // namespace

QByteArray WakeOnLan::parseMac(const QString &text) {
    QString digits;
    for (QChar c : text) {
        if (c == u':' || c == u'-' || c == u'.' || c.isSpace()) continue;
        digits.append(c);
    }
    if (digits.size() != 12) {
        throw ToolFormatError(u"MAC address must be 12 hex digits (got %1 from \"%2\")"_s.arg(digits.size()).arg(text),
                              text);
    }
    QByteArray bytes;
    for (int i = 0; i < 12; i += 2) {
        const int high = hexValue(digits[i]);
        const int low = hexValue(digits[i + 1]);
        if (high < 0 || low < 0) {
            throw ToolFormatError(u"Invalid hex pair \"%1\" in MAC \"%2\""_s.arg(digits.mid(i, 2), text), text);
        }
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

QString WakeOnLan::formatMac(const QByteArray &bytes) {
    requireSixBytes(bytes);
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

QByteArray WakeOnLan::buildMagicPacket(const QByteArray &mac) {
    requireSixBytes(mac);
    QByteArray packet(6, char(0xFF));
    packet.reserve(kPacketSize);
    for (int i = 0; i < 16; ++i) packet.append(mac);
    return packet;
}

bool WakeOnLan::isValidPort(qint64 port) { return port >= 1 && port <= 65535; }

void WakeOnLan::requireWholePacketSent(qint64 sent, const QString &broadcast, qint64 port) {
    if (sent < kPacketSize) {
        throw ToolSocketError(
            u"Sent only %1 of %2 bytes to %3:%4"_s.arg(sent).arg(kPacketSize).arg(broadcast).arg(port));
    }
}

QCoro::Task<qint64> WakeOnLan::send(QString broadcast, QString mac, qint64 port) {
    const QByteArray packet = buildMagicPacket(parseMac(mac));
    // A port is 16 bits on the wire: 70000 must not quietly become 4464.
    if (!isValidPort(port)) throw ToolSocketError(u"Port must be 1-65535 (got %1)"_s.arg(port));

    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) throw ToolSocketError(socket.errorString());
    const int on = 1;
    if (::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        throw ToolSocketError(u"Could not allow broadcast on the socket"_s);
    }
    QHostAddress address;
    if (!address.setAddress(broadcast.trimmed()) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        throw ToolSocketError(u"Not a literal IPv4 address: \"%1\""_s.arg(broadcast));
    }
    const qint64 sent = socket.writeDatagram(packet, address, quint16(port));
    if (sent < 0) throw ToolSocketError(socket.errorString());
    requireWholePacketSent(sent, broadcast, port);
    socket.close();
    co_return sent;
}

}  // namespace qo
