#include "utils/ssh_config/ssh_config_parser.h"

#include "utils/text/ecma_regex.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace qo {

namespace {

using Values = QHash<QString, QString>;

bool isSpaceOrBom(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

// Trims white space and byte-order marks, so a file saved with a BOM reads its first line too.
QString trimmed(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrBom(text[begin])) ++begin;
    while (end > begin && isSpaceOrBom(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

bool isWildcard(const QString &pattern) {
    return pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
}

std::optional<QString> valueOf(const Values &values, const char *keyword) {
    const auto it = values.constFind(QLatin1String(keyword));
    if (it == values.constEnd()) return std::nullopt;
    return *it;
}

std::optional<qint64> wholeNumber(const std::optional<QString> &text) {
    static const QRegularExpression number(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!text || !number.match(*text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

QList<ImportableHost> SshConfigParser::parse(const QString &text) {
    static const QRegularExpression option(QStringLiteral("\\A([A-Za-z][A-Za-z0-9]*)" QO_ECMA_SPACE "*[=" QO_ECMA_SPACE_CHARS
                                                          "]" QO_ECMA_SPACE "*(" QO_ECMA_DOT "+)\\z"));
    static const QRegularExpression spaces(QStringLiteral(QO_ECMA_SPACE "+"));

    QStringList patterns;
    Values defaults;
    QStringList order;
    QHash<QString, Values> hosts;

    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = trimmed(line);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QRegularExpressionMatch match = option.match(line);
        if (!match.hasMatch()) continue;
        const QString keyword = match.captured(1).toLower();
        const QString value = trimmed(match.captured(2));

        if (keyword == QLatin1String("host")) {
            patterns = value.split(spaces, Qt::SkipEmptyParts);
            for (const QString &pattern : patterns) {
                if (isWildcard(pattern) || hosts.contains(pattern)) continue;
                hosts.insert(pattern, {});
                order << pattern;
            }
            continue;
        }
        for (const QString &pattern : patterns) {
            Values &target = isWildcard(pattern) ? defaults : hosts[pattern];
            if (!target.contains(keyword)) target.insert(keyword, value);
        }
    }

    // The aliases are unique, so sorting them gives the hosts' order; the hosts themselves are
    // then made in place instead of being moved around by the sort.
    std::sort(order.begin(), order.end());
    QList<ImportableHost> out;
    out.reserve(order.size());
    for (const QString &alias : order) {
        Values values = defaults;
        const Values &own = hosts[alias];
        for (auto it = own.constBegin(); it != own.constEnd(); ++it) values.insert(it.key(), it.value());
        out << ImportableHost{alias,
                              valueOf(values, "hostname"),
                              valueOf(values, "user"),
                              wholeNumber(valueOf(values, "port")),
                              valueOf(values, "identityfile"),
                              valueOf(values, "proxyjump")};
    }
    return out;
}

}  // namespace qo
