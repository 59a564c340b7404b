#include "utils/tools/selection_classifier.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace qo {

namespace {

// \z rather than $: PCRE's $ also matches before a final line break.
const QRegularExpression &macColon() {
    static const QRegularExpression re(QStringLiteral("^([0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}\\z"));
    return re;
}
const QRegularExpression &macCisco() {
    static const QRegularExpression re(QStringLiteral("^([0-9A-Fa-f]{4}\\.){2}[0-9A-Fa-f]{4}\\z"));
    return re;
}
const QRegularExpression &epoch() {
    static const QRegularExpression re(QStringLiteral("^[0-9]{9,16}\\z"));
    return re;
}
const QRegularExpression &jwt() {
    static const QRegularExpression re(QStringLiteral("^eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*\\z"));
    return re;
}
const QRegularExpression &domain() {
    static const QRegularExpression re(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*\\.[A-Za-z]{2,}\\z"));
    return re;
}

// A whole number as the tools read one: blanks around it, an optional sign, ASCII digits.
std::optional<qint64> looseInteger(const QString &text) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    if (t.isEmpty() || t.size() > 18) return std::nullopt;
    qint64 value = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return negative ? -value : value;
}

bool matches(const QRegularExpression &re, const QString &text) { return re.match(text).hasMatch(); }

}  // namespace

bool isSelectionIpv4(const QString &text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) {
        if (part.isEmpty() || part.size() > 3) return false;
        const auto value = looseInteger(part);
        if (!value || *value < 0 || *value > 255) return false;
        return part.size() == 1 || !part.startsWith(QLatin1Char('0'));
    });
}

bool isSelectionCidr(const QString &text) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0 || !isSelectionIpv4(text.left(slash))) return false;
    const auto prefix = looseInteger(text.mid(slash + 1));
    return prefix && *prefix >= 0 && *prefix <= 32;
}

QList<ToolId> selectionToolTargets(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > kSelectionToolMaxLength) return {};
    using T = ToolId;
    if (t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'))) return {T::hashes, T::encoders};
    if (matches(macColon(), t) || matches(macCisco(), t)) return {T::macVendor, T::hashes, T::encoders};
    if (matches(epoch(), t)) return {T::timestampConv, T::hashes, T::encoders};
    if (matches(jwt(), t)) return {T::jwt, T::hashes, T::encoders};
    if (isSelectionCidr(t)) return {T::subnetCalc, T::hashes, T::encoders};
    if (isSelectionIpv4(t) || matches(domain(), t)) {
        return {T::ping,       T::dnsLookup,    T::whois,  T::portScanner,
                T::subnetCalc, T::tlsInspector, T::hashes, T::encoders};
    }
    return {T::hashes, T::encoders};
}

QList<ToolId> selectionMenuTargets(const QString &text, int limit) {
    QList<ToolId> all = selectionToolTargets(text);
    if (limit >= 0 && all.size() > limit) all.resize(limit);
    return all;
}

}  // namespace qo
