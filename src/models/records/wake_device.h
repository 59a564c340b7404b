#pragma once

#include "models/records/record_map.h"

#include <QString>

namespace qo {

// A saved Wake-on-LAN target (box "wake_devices").
struct WakeDevice {
    QString id;
    QString name;
    // As entered.
    QString mac;
    QString broadcast = QStringLiteral("255.255.255.255");
    qint64 port = 9;

    static WakeDevice fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const WakeDevice &, const WakeDevice &) = default;
};

}  // namespace qo
