#include "utils/journal/journal_redaction.h"

#include "utils/text/ecma_regex.h"

#include <QRegularExpression>

#include <array>

namespace qo {

namespace {

// The rules are written for ECMAScript's meaning of \s, \S and "."; the classes of ecma_regex.h
// give PCRE2 the same meaning. \b stays ASCII in both.
#define S QO_ECMA_SPACE
#define NS QO_ECMA_NON_SPACE
#define DOT QO_ECMA_DOT

struct Redaction {
    QRegularExpression pattern;
    // The replacement in QRegularExpression's form (\\1 for group 1).
    QString replacement;
};

QString mark() { return QStringLiteral("\u2022\u2022\u2022"); }

const std::array<Redaction, 8> &redactions() {
    static const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const std::array<Redaction, 8> list = {{
        // The quoted secret of an SQL user statement keeps its quotes.
        {QRegularExpression(QStringLiteral("(IDENTIFIED" S "+(?:WITH" S "+" NS "+" S "+)?BY" S "+)(['\"])(?:(?!\\2)" DOT ")*\\2"), ci),
         QStringLiteral("\\1\\2") + mark() + QStringLiteral("\\2")},
        {QRegularExpression(QStringLiteral("(PASSWORD" S "*[(=]?" S "*)(['\"])(?:(?!\\2)" DOT ")*\\2"), ci),
         QStringLiteral("\\1\\2") + mark() + QStringLiteral("\\2")},
        {QRegularExpression(QStringLiteral("(sshpass" S "+-p" S "*)(?:'[^']*'|\"[^\"]*\"|" NS "+)"), ci),
         QStringLiteral("\\1") + mark()},
        // The variable's name keeps its letter case.
        {QRegularExpression(QStringLiteral("\\b(PGPASSWORD|MYSQL_PWD|api_key|apikey|password|passwd|pwd|token|secret)="
                                           "(?:'[^']*'|\"[^\"]*\"|[^" QO_ECMA_SPACE_CHARS "&;'\"]+)"),
                            ci),
         QStringLiteral("\\1=") + mark()},
        {QRegularExpression(QStringLiteral("(--password" S "+)(?:'[^']*'|\"[^\"]*\"|" NS "+)"), ci),
         QStringLiteral("\\1") + mark()},
        // curl's -u / --user user:password, quoted (the password may hold blanks) or not; the user
        // name stays.
        {QRegularExpression(QStringLiteral("(\\bcurl\\b" DOT "*?(?<!" NS ")(?:-u|--user)(?:" S "*|=))(['\"])([^:'\"]*):(?:(?!\\2)" DOT ")*\\2")),
         QStringLiteral("\\1\\2\\3:") + mark() + QStringLiteral("\\2")},
        {QRegularExpression(QStringLiteral("(\\bcurl\\b" DOT "*?(?<!" NS ")(?:-u|--user)(?:" S "*|=))([^:'\"" QO_ECMA_SPACE_CHARS "]+):" NS "+")),
         QStringLiteral("\\1\\2:") + mark()},
        // The password or token of a URL's user part: https://ann:token@host.
        {QRegularExpression(QStringLiteral("(\\b[a-z][a-z0-9+.-]*://[^/:@" QO_ECMA_SPACE_CHARS "]+):[^/@" QO_ECMA_SPACE_CHARS "]+@"), ci),
         QStringLiteral("\\1:") + mark() + QStringLiteral("@")},
    }};
    return list;
}

const QRegularExpression &attachedPwBinaries() {
    static const QRegularExpression re(QStringLiteral("\\b(mysql|mysqldump|mysqladmin|mariadb|mariadb-dump)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An option "-p" at the start of a word with its value attached; case-sensitive.
const QRegularExpression &attachedPw() {
    static const QRegularExpression re(QStringLiteral("(?<!" NS ")-p(?=" NS ")(?:'[^']*'|\"[^\"]*\"|" NS "+)"));
    return re;
}

#undef S
#undef NS
#undef DOT

}  // namespace

QString redactCommandSecrets(const QString &text) {
    QString out = text;
    for (const Redaction &r : redactions()) out.replace(r.pattern, r.replacement);
    if (attachedPwBinaries().match(out).hasMatch()) out.replace(attachedPw(), QStringLiteral("-p") + mark());
    return out;
}

}  // namespace qo
