#pragma once

// IPv4 arithmetic behind the subnet calculator: read an address with an optional prefix or dotted
// mask into every figure of its block (parse), and split an address range into the fewest CIDR
// blocks that cover it exactly (rangeToCidrs). Pure functions over text and 32-bit values.
//
// Bad input throws ToolFormatError with a Spanish developer text quoting the text as received; the
// screen shows its own catalogue texts instead, so these serve logs and callers that want a reason.

#include "utils/tools/tool_errors.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qo {

struct SubnetInfo {
    QString network;
    QString broadcast;
    QString mask;
    QString wildcard;
    QString firstUsable;
    QString lastUsable;
    qint64 usableHosts = 0;
    qint64 totalAddresses = 0;
    QString cidr;
    QString ipBinary;
    QString networkBinary;
    QString maskBinary;
    QString ipClass;
    bool isPrivate = false;
    // Prefix 30 or shorter: the first and last addresses are reserved.
    bool hasNetworkAndBroadcast = false;

    friend bool operator==(const SubnetInfo &, const SubnetInfo &) = default;
};

class SubnetCalc {
public:
    // "address", "address/prefix" or "address/mask".
    static SubnetInfo parse(const QString &text);
    // parse, or none for exactly a ToolFormatError.
    static std::optional<SubnetInfo> tryParse(const QString &text);
    // Strict dotted quad: no leading zeros, no blanks inside.
    static quint32 ipToInt(const QString &text);
    // The prefix length of a contiguous dotted mask.
    static int prefixFromMask(const QString &text);
    static QString intToIp(quint32 value);
    // Four groups of 8 binary digits joined by ".".
    static QString toBinary(quint32 value);
    // The exact CIDR cover of start..end, ascending.
    static QStringList rangeToCidrs(const QString &start, const QString &end);

private:
    static int parsePrefixOrMask(const QString &text);
    static quint32 maskInt(int prefix);
};

}  // namespace qo
