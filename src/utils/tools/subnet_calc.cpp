#include "utils/tools/subnet_calc.h"

namespace qo {

using namespace Qt::StringLiterals;

namespace {

QString quoted(const QString &text) { return u'"' + text + u'"'; }

bool allDigits(QStringView s) {
    for (QChar c : s) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

quint32 SubnetCalc::ipToInt(const QString &text) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4) throw ToolFormatError(u"No es una IPv4: "_s + quoted(text), text);
    quint64 result = 0;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3) throw ToolFormatError(u"Octeto inválido en "_s + quoted(text), text);
        if (part.size() > 1 && part.front() == u'0') {
            throw ToolFormatError(u"Octeto con cero a la izquierda en "_s + quoted(text), text);
        }
        if (!allDigits(part)) throw ToolFormatError(u"Octeto no numérico en "_s + quoted(text), text);
        const int value = part.toInt();
        if (value > 255) throw ToolFormatError(u"Octeto fuera de rango en "_s + quoted(text), text);
        result = result * 256 + quint64(value);
    }
    return quint32(result);
}

int SubnetCalc::prefixFromMask(const QString &text) {
    quint32 mask = ipToInt(text);
    int prefix = 0;
    while (mask & 0x80000000u) {
        ++prefix;
        mask = quint32(mask << 1);
    }
    if (mask != 0) throw ToolFormatError(u"Máscara no contigua: "_s + quoted(text), text);
    return prefix;
}

QString SubnetCalc::intToIp(quint32 value) {
    return u"%1.%2.%3.%4"_s.arg((value >> 24) & 0xff)
        .arg((value >> 16) & 0xff)
        .arg((value >> 8) & 0xff)
        .arg(value & 0xff);
}

QString SubnetCalc::toBinary(quint32 value) {
    QStringList octets;
    for (int shift = 24; shift >= 0; shift -= 8) {
        octets.append(u"%1"_s.arg(uint((value >> shift) & 0xff), 8, 2, QChar(u'0')));
    }
    return octets.join(u'.');
}

int SubnetCalc::parsePrefixOrMask(const QString &text) {
    if (text.contains(u'.')) return prefixFromMask(text);
    // A whole decimal number only: no sign, no blanks, no empty text.
    bool ok = false;
    const qlonglong prefix = text.toLongLong(&ok);
    if (text.isEmpty() || !allDigits(text) || !ok || prefix > 32) {
        throw ToolFormatError(u"Prefijo inválido: \"/"_s + text + u'"', text);
    }
    return int(prefix);
}

quint32 SubnetCalc::maskInt(int prefix) {
    if (prefix < 0 || prefix > 32) throw ToolFormatError(u"Prefijo fuera de rango: "_s + QString::number(prefix));
    if (prefix == 0) return 0;
    return quint32(0xffffffffULL << (32 - prefix));
}

SubnetInfo SubnetCalc::parse(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) throw ToolFormatError(u"Entrada vacía"_s, text);
    const QStringList parts = trimmed.split(u'/');
    if (parts.size() > 2) throw ToolFormatError(u"Sobra un \"/\" en "_s + quoted(text), text);
    const quint32 address = ipToInt(parts[0].trimmed());
    const int prefix = parts.size() == 1 ? 32 : parsePrefixOrMask(parts[1].trimmed());

    const quint32 mask = maskInt(prefix);
    const quint32 wildcard = ~mask;
    const quint32 network = address & mask;
    const quint32 broadcast = network | wildcard;
    const bool reserved = prefix <= 30;
    const qint64 total = qint64(1) << (32 - prefix);

    SubnetInfo info;
    info.network = intToIp(network);
    info.broadcast = intToIp(broadcast);
    info.mask = intToIp(mask);
    info.wildcard = intToIp(wildcard);
    info.firstUsable = intToIp(reserved ? network + 1 : network);
    info.lastUsable = intToIp(reserved ? broadcast - 1 : broadcast);
    info.totalAddresses = total;
    info.usableHosts = prefix == 32 ? 1 : prefix == 31 ? 2 : total - 2;
    info.cidr = info.network + u'/' + QString::number(prefix);
    info.ipBinary = toBinary(address);
    info.networkBinary = toBinary(network);
    info.maskBinary = toBinary(mask);
    const quint32 first = address >> 24;
    const quint32 second = (address >> 16) & 0xff;
    info.ipClass = first < 128 ? u"A"_s : first < 192 ? u"B"_s : first < 224 ? u"C"_s : first < 240 ? u"D"_s : u"E"_s;
    info.isPrivate = first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
    info.hasNetworkAndBroadcast = reserved;
    return info;
}

std::optional<SubnetInfo> SubnetCalc::tryParse(const QString &text) {
    try {
        return parse(text);
    } catch (const ToolFormatError &) {
        return std::nullopt;
    }
}

QStringList SubnetCalc::rangeToCidrs(const QString &startText, const QString &endText) {
    // 64 bits, so the step past 255.255.255.255 ends the loop instead of wrapping to 0.0.0.0.
    quint64 start = ipToInt(startText);
    const quint64 end = ipToInt(endText);
    if (end < start) {
        throw ToolFormatError(u"El inicio (%1) va después del fin (%2)"_s.arg(startText, endText), startText);
    }
    QStringList blocks;
    while (start <= end) {
        const quint64 alignment = start == 0 ? (quint64(1) << 32) : (start & (~start + 1));
        const quint64 span = end - start + 1;
        quint64 fit = 1;
        while (fit * 2 <= span) fit *= 2;
        const quint64 size = std::min(alignment, fit);
        int bits = 0;
        while ((quint64(1) << bits) < size) ++bits;
        blocks.append(intToIp(quint32(start)) + u'/' + QString::number(32 - bits));
        start += size;
    }
    return blocks;
}

}  // namespace qo
