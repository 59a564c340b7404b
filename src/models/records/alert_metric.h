#pragma once

#include "models/records/enum_names.h"

namespace qo {

// The host-monitor metrics that can raise an alert, in the order every check walks them.
enum class AlertMetric { cpu, memory, swap, disk, load };

template <>
struct EnumNames<AlertMetric> {
    static constexpr const char *type = "AlertMetric";
    static constexpr std::array<const char *, 5> names = {"cpu", "memory", "swap", "disk", "load"};
};

}  // namespace qo
