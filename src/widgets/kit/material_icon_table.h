#pragma once

// The generated name → code point table of the Material Icons font (built from the font package's
// name list at build time). Use icon() in icons.h; this table is its data.

#include <cstddef>
#include <string_view>

namespace qo::kit::detail {

struct MaterialIconEntry {
    std::string_view name;
    char32_t codePoint;
};

// Sorted by name (byte order), without duplicates.
extern const MaterialIconEntry kMaterialIcons[];
extern const std::size_t kMaterialIconCount;

}  // namespace qo::kit::detail
