#pragma once

// The offline MAC vendor table: the IEEE registry's assignment blocks (24-, 28- and 36-bit
// prefixes) by prefix, searched by the longest matching prefix, plus the address tests the vendor
// screen needs (is it a MAC at all, a group address, a locally administered one).
//
// fromTsv never fails: a line it cannot use is skipped. MacVendorAssetLoader (services) reads the
// shipped data file and builds the table once per run.

#include <QHash>
#include <QString>

#include <optional>

namespace qo {

struct MacVendorMatch {
    QString prefix;
    QString vendor;

    friend bool operator==(const MacVendorMatch &, const MacVendorMatch &) = default;
};

class MacVendorDb {
public:
    // Lines "PREFIX<TAB>Vendor"; blank lines and lines starting with "#" are ignored, as is any
    // line whose prefix is not 6, 7 or 9 hexadecimal digits or whose vendor is empty. A prefix seen
    // again replaces the earlier vendor.
    static MacVendorDb fromTsv(const QString &text);

    // The most specific block (9, then 7, then 6 digits) of the address; none under 6 digits.
    std::optional<MacVendorMatch> match(const QString &text) const;

    const QHash<QString, QString> &prefixes() const { return m_prefixes; }
    qsizetype size() const { return m_prefixes.size(); }

    // 6 to 12 hexadecimal digits once separators are dropped: half an address names the maker.
    static bool isMacLike(const QString &text);
    // Exactly 12 digits as six upper-case pairs joined by ":"; none otherwise.
    static std::optional<QString> formatMac(const QString &text);
    // Bit 0 of the first octet: a group address.
    static bool isMulticast(const QString &text);
    // Bit 1 of the first octet: made up by the device, not assigned by the IEEE.
    static bool isLocallyAdministered(const QString &text);

    // The address's digits: trimmed, upper-cased, ":", "-", "." and spaces dropped; empty when
    // anything else is left that is not a hexadecimal digit.
    static QString hexDigits(const QString &text);

private:
    QHash<QString, QString> m_prefixes;
};

}  // namespace qo
