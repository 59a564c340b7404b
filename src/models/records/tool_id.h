#pragma once

#include "models/records/enum_names.h"

#include <QList>
#include <QStringList>

namespace qo {

// The tools of the tool catalogue, saved by name in the recent-tools list.
enum class ToolId {
    chmod, sshKeygen, bandwidth, recordings, crontab, hashes, encoders, passwordGen, macVendor, wakeOnLan,
    dnsLookup, whois, ping, subnetScanner, subnetCalc, timestampConv, idGen, portScanner, tlsInspector, httpTester,
    iperf3, multitail, sqlite, jwt, formatConv, notes, vnc,
};

template <>
struct EnumNames<ToolId> {
    static constexpr const char *type = "ToolId";
    static constexpr std::array<const char *, 27> names = {
        "chmod", "sshKeygen", "bandwidth", "recordings", "crontab", "hashes", "encoders", "passwordGen",
        "macVendor", "wakeOnLan", "dnsLookup", "whois", "ping", "subnetScanner", "subnetCalc", "timestampConv",
        "idGen", "portScanner", "tlsInspector", "httpTester", "iperf3", "multitail", "sqlite", "jwt",
        "formatConv", "notes", "vnc",
    };
};

// The tools named in a stored list, in order; names of tools that no longer exist are dropped.
QList<ToolId> toolIdsFromNames(const QStringList &names);

}  // namespace qo
