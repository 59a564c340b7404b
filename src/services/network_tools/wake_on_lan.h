#pragma once

// Wake-on-LAN: reading and writing MAC addresses, the magic packet (6 bytes of 0xFF, then the MAC
// 16 times) and sending it once as a UDP datagram to a broadcast (or any literal) address.
//
// parseMac throws ToolFormatError for text that is not 12 hexadecimal digits; formatMac and
// buildMagicPacket throw ToolArgumentError for anything but 6 bytes; send fails with those before
// any socket exists, and with ToolSocketError for the port, the address or the send itself.

#include "services/network_tools/tool_socket_error.h"
#include "utils/tools/tool_errors.h"

#include <QByteArray>
#include <QString>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class WakeOnLan {
public:
    static constexpr qsizetype kPacketSize = 102;

    // AA:BB:CC:DD:EE:FF, aa-bb-cc-dd-ee-ff, AABB.CCDD.EEFF, aabbccddeeff → the same 6 bytes.
    static QByteArray parseMac(const QString &text);
    // Six upper-case pairs joined by ":".
    static QString formatMac(const QByteArray &bytes);
    static QByteArray buildMagicPacket(const QByteArray &mac);

    // Whether `port` can be a UDP destination at all (1–65535).
    static bool isValidPort(qint64 port);

    // Throws ToolSocketError "Sent only <n> of 102 bytes to <broadcast>:<port>" when the socket
    // took fewer than all bytes of the packet.
    static void requireWholePacketSent(qint64 sent, const QString &broadcast, qint64 port);

    // Sends the packet for `mac` to broadcast:port and yields the number of bytes sent (102).
    static QCoro::Task<qint64> send(QString broadcast, QString mac, qint64 port);
};

}  // namespace qo
