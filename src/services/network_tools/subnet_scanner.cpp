#include "services/network_tools/subnet_scanner.h"

#include "utils/tools/subnet_calc.h"

namespace qo {

using namespace Qt::StringLiterals;

namespace {

// A whole decimal number (leading zeros accepted) within 0..max; none otherwise.
std::optional<quint32> wholeNumber(const QString &text, quint32 max) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 10) return std::nullopt;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    const qulonglong value = t.toULongLong();
    if (value > max) return std::nullopt;
    return quint32(value);
}

// More lenient than the calculator: 192.168.001.1 is 192.168.1.1.
quint32 parseIPv4(const QString &text) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4) throw ToolFormatError(u"Not an IPv4 address: \"%1\""_s.arg(text), text);
    quint32 value = 0;
    for (const QString &part : parts) {
        const auto octet = wholeNumber(part, 255);
        if (!octet) throw ToolFormatError(u"Invalid IPv4 octet \"%1\" in \"%2\""_s.arg(part, text), text);
        value = value * 256 + *octet;
    }
    return value;
}

QStringList expandCidr(const QString &text) {
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2) throw ToolFormatError(u"Invalid CIDR \"%1\""_s.arg(text), text);
    const quint32 address = parseIPv4(parts[0]);
    const auto prefix = wholeNumber(parts[1], 32);
    if (!prefix) throw ToolFormatError(u"CIDR prefix must be 0-32 (got \"%1\")"_s.arg(parts[1]), text);
    const quint64 count = quint64(1) << (32 - *prefix);
    if (*prefix < 16) {
        throw ToolFormatError(
            u"Refusing to expand prefix /%1 — too many hosts (%2). Use a /16 or smaller subnet."_s.arg(*prefix).arg(
                count),
            text);
    }
    const quint32 mask = *prefix == 0 ? 0 : quint32(0xffffffffULL << (32 - *prefix));
    const quint32 network = address & mask;
    const bool reserved = *prefix <= 30;
    QStringList out;
    out.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i) {
        if (reserved && (i == 0 || i == count - 1)) continue;
        out.append(SubnetCalc::intToIp(quint32(network + i)));
    }
    return out;
}

QStringList expandRange(const QString &text) {
    const QStringList parts = text.split(u'-');
    if (parts.size() != 2) throw ToolFormatError(u"Invalid range \"%1\""_s.arg(text), text);
    const quint32 start = parseIPv4(parts[0]);
    quint32 end = 0;
    if (parts[1].contains(u'.')) {
        end = parseIPv4(parts[1]);
    } else {
        const auto last = wholeNumber(parts[1], 255);
        if (!last) throw ToolFormatError(u"Invalid range end \"%1\""_s.arg(parts[1]), text);
        end = (start & 0xffffff00u) | *last;
    }
    if (end < start) throw ToolFormatError(u"Range end is before start"_s, text);
    const quint64 count = quint64(end) - start + 1;
    if (count - 1 > 65535) {
        throw ToolFormatError(u"Refusing to expand range — too large (%1 hosts)."_s.arg(count), text);
    }
    QStringList out;
    out.reserve(qsizetype(count));
    for (quint64 a = start; a <= end; ++a) out.append(SubnetCalc::intToIp(quint32(a)));
    return out;
}

}  // namespace

QStringList SubnetScanner::expandTarget(const QString &text) {
    const QString target = text.trimmed();
    if (target.isEmpty()) throw ToolFormatError(u"Target must not be empty"_s, text);
    if (target.contains(u'/')) return expandCidr(target);
    if (target.contains(u'-')) return expandRange(target);
    return {SubnetCalc::intToIp(parseIPv4(target))};
}

}  // namespace qo
