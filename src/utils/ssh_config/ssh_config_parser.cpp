#include "utils/ssh_config/ssh_config_parser.h"

#include "utils/text/ecma_regex.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace qo {

namespace {

// The keywords a host takes from the file; every other one is read past.
enum Keyword { kHostname, kUser, kPort, kIdentityFile, kProxyJump, kKeywordCount };

std::optional<Keyword> keywordOf(const QString &lowered) {
    if (lowered == QLatin1String("hostname")) return kHostname;
    if (lowered == QLatin1String("user")) return kUser;
    if (lowered == QLatin1String("port")) return kPort;
    if (lowered == QLatin1String("identityfile")) return kIdentityFile;
    if (lowered == QLatin1String("proxyjump")) return kProxyJump;
    return std::nullopt;
}

// The first value of each keyword in a part of the file.
using Values = std::array<std::optional<QString>, kKeywordCount>;

void keepFirst(Values &values, Keyword keyword, const QString &value) {
    if (!values[keyword]) values[keyword] = value;
}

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

    // A Host line's values are kept once for the line, not once for each of its aliases: a host
    // holds the lines it is named on, in file order, and takes each keyword from the first of them
    // that has it. So the work grows with the file, not with aliases times keywords.
    std::vector<Values> blocks;
    std::optional<std::size_t> current;  // the block the lines go to: none before the first Host
    bool currentHasHost = false;         // it names a host (its values are the host's own)
    bool currentHasWildcard = false;     // it names a wildcard (its values are everyone's defaults)
    Values defaults;
    QHash<QString, std::vector<std::size_t>> blocksOf;
    QStringList order;

    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = trimmed(line);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QRegularExpressionMatch match = option.match(line);
        if (!match.hasMatch()) continue;
        const QString keyword = match.captured(1).toLower();
        const QString value = trimmed(match.captured(2));

        if (keyword == QLatin1String("host")) {
            const QStringList patterns = value.split(spaces, Qt::SkipEmptyParts);
            current = blocks.size();
            blocks.emplace_back();
            currentHasHost = false;
            currentHasWildcard = false;
            for (const QString &pattern : patterns) {
                if (isWildcard(pattern)) {
                    currentHasWildcard = true;
                    continue;
                }
                auto it = blocksOf.find(pattern);
                if (it == blocksOf.end()) {
                    it = blocksOf.insert(pattern, {});
                    order << pattern;
                }
                // An alias named twice on one line is in that block once.
                if (it->empty() || it->back() != *current) it->push_back(*current);
                currentHasHost = true;
            }
            continue;
        }
        if (!current) continue;
        const std::optional<Keyword> known = keywordOf(keyword);
        if (!known) continue;
        if (currentHasHost) keepFirst(blocks[*current], *known, value);
        if (currentHasWildcard) keepFirst(defaults, *known, value);
    }

    // The aliases are unique, so sorting them gives the hosts' order; the hosts themselves are
    // then made in place instead of being moved around by the sort.
    std::sort(order.begin(), order.end());
    QList<ImportableHost> out;
    out.reserve(order.size());
    for (const QString &alias : order) {
        Values values;
        for (const std::size_t block : *blocksOf.constFind(alias)) {
            for (int k = 0; k < kKeywordCount; ++k) {
                if (!values[k]) values[k] = blocks[block][k];
            }
        }
        for (int k = 0; k < kKeywordCount; ++k) {
            if (!values[k]) values[k] = defaults[k];
        }
        out << ImportableHost{alias,         values[kHostname],      values[kUser], wholeNumber(values[kPort]),
                              values[kIdentityFile], values[kProxyJump]};
    }
    return out;
}

}  // namespace qo
