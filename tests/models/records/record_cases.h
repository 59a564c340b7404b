#pragma once

// A table of reader cases: each case changes one key of a readable base map (or removes it) and
// either expects the whole map to be unreadable or checks the record read from it.

#include "models/records/record_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace qo::test {

// Marks a case whose key is removed from the base map.
inline const BoxValue kAbsent = BoxValue(BoxMap{{"__absent__", true}});

template <typename R>
struct ReaderCase {
    const char *name;
    const char *key;
    BoxValue value;
    // Empty: the map must be unreadable.
    std::function<bool(const R &)> check;
};

template <typename R>
void runReaderCases(const BoxMap &base, const std::vector<ReaderCase<R>> &cases) {
    for (const auto &c : cases) {
        BoxMap map = base;
        if (c.value == kAbsent) {
            map.remove(BoxValue(c.key));
        } else {
            map.insert(BoxValue(c.key), c.value);
        }
        if (!c.check) {
            EXPECT_THROW(R::fromMap(map), RecordFormatError) << c.name;
            continue;
        }
        try {
            EXPECT_TRUE(c.check(R::fromMap(map))) << c.name;
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// The value under the key, null when absent.
inline BoxValue at(const BoxMap &map, const char *key) {
    const BoxValue *v = rec::find(map, QString::fromUtf8(key));
    return v ? *v : BoxValue();
}

inline QStringList keysOf(const BoxMap &map) { return rec::keys(map); }

inline QStringList split(const char *commaSeparated) {
    return QString::fromUtf8(commaSeparated).split(QLatin1Char(','));
}

}  // namespace qo::test
