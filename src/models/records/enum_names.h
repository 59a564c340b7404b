#pragma once

// Enumerations are saved by their member's name and have a text form "Type.member". Each saved
// enumeration specialises EnumNames with its type name and its members' names in declaration order.

#include <QString>

#include <array>
#include <optional>

namespace qo {

template <typename E>
struct EnumNames;  // static constexpr const char *type; static constexpr std::array<const char *, N> names;

template <typename E>
constexpr std::size_t enumCount() {
    return EnumNames<E>::names.size();
}

template <typename E>
QString enumName(E e) {
    return QString::fromLatin1(EnumNames<E>::names[static_cast<std::size_t>(e)]);
}

// "Type.member".
template <typename E>
QString enumText(E e) {
    return QString::fromLatin1(EnumNames<E>::type) + QLatin1Char('.') + enumName(e);
}

template <typename E>
std::optional<E> enumFromName(const QString &name) {
    const auto &names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1String(names[i])) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace qo
