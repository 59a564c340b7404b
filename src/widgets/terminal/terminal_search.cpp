#include "widgets/terminal/terminal_search.h"

#include "platform/terminal/terminal_emulator.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringMatcher>

#include <algorithm>

namespace qo {

namespace {

QString withoutTrailingSpace(QString text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace()) --n;
    text.truncate(n);
    return text;
}

bool isQueryEmpty(const QString &query) { return query.trimmed().isEmpty(); }

// Adds the line's hit, if any; false once the list is full.
bool addHit(std::vector<SearchHit> &hits, int index, const QString &rawLine, const QStringMatcher &needle,
            qsizetype queryLength) {
    const QString text = withoutTrailingSpace(rawLine);
    if (text.isEmpty()) return true;
    const qsizetype pos = needle.indexIn(text);
    if (pos < 0) return true;
    const qsizetype matchEnd = pos + queryLength;
    const qsizetype length = text.size();
    QString snippet;
    qsizetype start = pos;
    qsizetype end = matchEnd;
    if (length <= kSearchSnippetWindow) {
        snippet = text;
    } else if (matchEnd <= kSearchSnippetWindow) {
        snippet = text.left(kSearchSnippetWindow);
    } else {
        const qsizetype from = std::clamp<qsizetype>(pos - kSearchContextBefore, 0, length);
        const qsizetype to = std::min<qsizetype>(from + kSearchSnippetWindow, length);
        snippet = text.mid(from, to - from);
        start = pos - from;
        end = matchEnd - from;
    }
    start = std::clamp<qsizetype>(start, 0, snippet.size());
    end = std::clamp<qsizetype>(end, start, snippet.size());
    hits.push_back({index, snippet, static_cast<int>(start), static_cast<int>(end)});
    return hits.size() < static_cast<std::size_t>(kSearchMaxHits);
}

const QRegularExpression &schemePattern() {
    static const QRegularExpression re(QStringLiteral("https?://"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool isUrlDelimiter(QChar c) {
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '<':
    case '>':
    case '"':
    case '\'':
    case '`':
        return true;
    default:
        return false;
    }
}

bool isTrailingPunctuation(QChar c) {
    switch (c.unicode()) {
    case ')':
    case u'\u00BB':
    case '"':
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case ']':
    case '}':
        return true;
    default:
        return false;
    }
}

}  // namespace

QString SearchHit::toString() const {
    return QStringLiteral("SearchHit(line: %1, [%2,%3), \"%4\")").arg(line).arg(start).arg(end).arg(snippet);
}

std::vector<SearchHit> searchBuffer(const TerminalEmulator &terminal, const QString &query) {
    std::vector<SearchHit> hits;
    if (isQueryEmpty(query)) return hits;
    const QStringMatcher needle(query, Qt::CaseInsensitive);
    const int count = terminal.lineCount();
    for (int i = 0; i < count; ++i) {
        if (!addHit(hits, i, terminal.lineText(i), needle, query.size())) break;
    }
    return hits;
}

std::vector<SearchHit> searchLines(const QStringList &lines, const QString &query) {
    std::vector<SearchHit> hits;
    if (isQueryEmpty(query)) return hits;
    const QStringMatcher needle(query, Qt::CaseInsensitive);
    for (int i = 0; i < lines.size(); ++i) {
        if (!addHit(hits, i, lines.at(i), needle, query.size())) break;
    }
    return hits;
}

QString trimTrailingPunctuation(const QString &address) {
    QString a = address;
    while (!a.isEmpty()) {
        const QChar last = a.back();
        if (!isTrailingPunctuation(last)) break;
        if (last == QLatin1Char(')') || last == QLatin1Char(']') || last == QLatin1Char('}')) {
            const QChar open = last == QLatin1Char(')') ? QLatin1Char('(') : last == QLatin1Char(']') ? QLatin1Char('[')
                                                                                                  : QLatin1Char('{');
            if (a.count(open) >= a.count(last)) break;
        }
        a.chop(1);
    }
    return a;
}

namespace {

// Adds the addresses of the text to `urls` (skipping those in `seen`); false once 100 are listed.
bool collectUrls(const QString &text, QStringList &urls, QSet<QString> &seen) {
    auto it = schemePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        qsizetype end = m.capturedEnd();
        while (end < text.size() && !isUrlDelimiter(text.at(end))) ++end;
        const QString candidate = trimTrailingPunctuation(text.mid(m.capturedStart(), end - m.capturedStart()));
        if (candidate.size() <= m.capturedLength()) continue;
        if (seen.contains(candidate)) continue;
        seen.insert(candidate);
        urls << candidate;
        if (urls.size() >= kMaxUrls) return false;
    }
    return true;
}

}  // namespace

QStringList urlsFromText(const QString &text) {
    QStringList urls;
    QSet<QString> seen;
    collectUrls(text, urls, seen);
    return urls;
}

QStringList extractUrls(const TerminalEmulator &terminal) {
    // Line by line instead of over the joined buffer: a line break ends an address anyway, so the
    // result is the same, lines without "://" cost no pattern search, and the walk stops at 100.
    QStringList urls;
    QSet<QString> seen;
    QString logical;
    const int count = terminal.lineCount();
    const auto flush = [&] {
        const bool more = !logical.contains(QLatin1String("://")) || collectUrls(logical, urls, seen);
        logical.clear();
        return more;
    };
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !terminal.isLineWrapped(i) && !flush()) return urls;
        logical += terminal.lineText(i);
    }
    flush();
    return urls;
}

}  // namespace qo
