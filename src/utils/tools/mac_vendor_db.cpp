#include "utils/tools/mac_vendor_db.h"

namespace qo {

namespace {

bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

std::optional<int> firstOctet(const QString &text) {
    const QString digits = MacVendorDb::hexDigits(text);
    if (digits.size() < 2) return std::nullopt;
    return digits.left(2).toInt(nullptr, 16);
}

}  // namespace

QString MacVendorDb::hexDigits(const QString &text) {
    const QString upper = text.trimmed().toUpper();
    QString digits;
    digits.reserve(upper.size());
    for (QChar c : upper) {
        if (c == u':' || c == u'-' || c == u'.' || c == u' ') continue;
        if (!isHexDigit(c)) return {};
        digits.append(c);
    }
    return digits;
}

MacVendorDb MacVendorDb::fromTsv(const QString &text) {
    MacVendorDb db;
    db.m_prefixes.reserve(text.count(u'\n') + 1);
    for (QStringView rawLine : QStringView(text).split(u'\n')) {
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.front() == u'#') continue;
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 1) continue;
        const QString prefix = line.left(tab).trimmed().toString().toUpper();
        const QStringView vendor = line.mid(tab + 1).trimmed();
        if (vendor.isEmpty()) continue;
        if (prefix.size() != 6 && prefix.size() != 7 && prefix.size() != 9) continue;
        if (!std::all_of(prefix.begin(), prefix.end(), isHexDigit)) continue;
        db.m_prefixes.insert(prefix, vendor.toString());
    }
    return db;
}

std::optional<MacVendorMatch> MacVendorDb::match(const QString &text) const {
    const QString digits = hexDigits(text);
    if (digits.size() < 6) return std::nullopt;
    for (int length : {9, 7, 6}) {
        if (digits.size() < length) continue;
        const QString key = digits.left(length);
        const auto it = m_prefixes.constFind(key);
        if (it != m_prefixes.constEnd()) return MacVendorMatch{key, it.value()};
    }
    return std::nullopt;
}

bool MacVendorDb::isMacLike(const QString &text) {
    const qsizetype n = hexDigits(text).size();
    return n >= 6 && n <= 12;
}

std::optional<QString> MacVendorDb::formatMac(const QString &text) {
    const QString digits = hexDigits(text);
    if (digits.size() != 12) return std::nullopt;
    QStringList pairs;
    for (int i = 0; i < 12; i += 2) pairs.append(digits.mid(i, 2));
    return pairs.join(u':');
}

bool MacVendorDb::isMulticast(const QString &text) {
    const auto octet = firstOctet(text);
    return octet && (*octet & 1);
}

bool MacVendorDb::isLocallyAdministered(const QString &text) {
    const auto octet = firstOctet(text);
    return octet && (*octet & 2);
}

}  // namespace qo
