#include "utils/tools/crontab.h"

#include "utils/tools/tool_errors.h"

#include <QStringList>

#include <algorithm>
#include <functional>

namespace qo {

namespace {

std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t kindSeed(const QString &kind) { return std::hash<std::string>()(kind.toStdString()); }

[[noreturn]] void formatError(const QString &message, const QString &source = {}) {
    throw ToolFormatError(message, source);
}

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool allAsciiDigits(const QString &text) {
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// The pieces of a text between runs of white space.
QStringList splitAtSpace(const QString &text) {
    QStringList out;
    QString piece;
    for (QChar c : text) {
        if (c.isSpace()) {
            if (!piece.isEmpty()) out << std::exchange(piece, QString());
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty()) out << piece;
    return out;
}

std::optional<int> nameValue(const QString &upper, CronField field) {
    static const char *const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    static const char *const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    if (field == CronField::month) {
        for (int i = 0; i < 12; ++i) {
            if (upper == QLatin1String(kMonths[i])) return i + 1;
        }
    } else if (field == CronField::weekday) {
        for (int i = 0; i < 7; ++i) {
            if (upper == QLatin1String(kDays[i])) return i;
        }
    }
    return std::nullopt;
}

int parseValue(const QString &raw, CronField field, const QString &term) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) formatError(QStringLiteral("Valor vacío en %1").arg(quoted(term)), term);
    std::optional<qint64> value;
    if (allAsciiDigits(text)) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok) value = n;
    } else if (const auto named = nameValue(text.toUpper(), field)) {
        value = *named;
    }
    const QString name = cronFieldName(field);
    if (!value) formatError(QStringLiteral("Valor no válido para el campo %1: %2").arg(name, quoted(text)), term);
    if (*value < cronFieldMin(field) || *value > cronFieldMax(field)) {
        formatError(QStringLiteral("El campo %1 admite %2–%3, no %4")
                        .arg(name)
                        .arg(cronFieldMin(field))
                        .arg(cronFieldMax(field))
                        .arg(quoted(text)),
                    term);
    }
    return static_cast<int>(*value);
}

CronPartPtr parseTerm(const QString &raw, CronField field) {
    const QString term = raw.trimmed();
    if (term.isEmpty()) formatError(QStringLiteral("Término vacío en el campo %1").arg(cronFieldName(field)));
    const QStringList pieces = term.split(QLatin1Char('/'));
    if (pieces.size() > 2) formatError(QStringLiteral("Paso mal escrito: %1").arg(quoted(term)), term);
    const QString base = pieces.at(0).trimmed();
    std::optional<int> step;
    if (pieces.size() == 2) {
        const QString stepText = pieces.at(1).trimmed();
        if (!allAsciiDigits(stepText)) formatError(QStringLiteral("Paso no numérico: %1").arg(quoted(term)), term);
        const int limit = cronFieldMax(field) - cronFieldMin(field) + 1;
        bool ok = false;
        const qint64 n = stepText.toLongLong(&ok);
        // A step too long for 64 bits is out of range as well.
        if (!ok || n < 1 || n > limit) {
            formatError(QStringLiteral("Paso fuera de rango (1–%1) en %2").arg(limit).arg(quoted(term)), term);
        }
        step = static_cast<int>(n);
    }
    if (base == QLatin1String("*")) {
        if (step) return std::make_shared<CronEvery>(*step);
        return CronAll::instance();
    }
    if (base.contains(QLatin1Char('-'))) {
        const QStringList ends = base.split(QLatin1Char('-'));
        if (ends.size() != 2) formatError(QStringLiteral("Rango mal escrito: %1").arg(quoted(term)), term);
        const int from = parseValue(ends.at(0), field, term);
        const int to = parseValue(ends.at(1), field, term);
        if (to < from) formatError(QStringLiteral("Rango al revés: %1").arg(quoted(term)), term);
        if (step) return std::make_shared<CronSteppedRange>(from, to, *step);
        return std::make_shared<CronRange>(from, to);
    }
    if (step) {
        formatError(QStringLiteral("Un valor suelto no admite paso: %1 (usa \"*/%2\" o \"a-b/%2\")")
                        .arg(quoted(term))
                        .arg(*step),
                    term);
    }
    return std::make_shared<CronExact>(QList<int>{parseValue(base, field, term)});
}

CronExplanation fromShortcut(CronShortcut shortcut) {
    const auto exact = [](int v) { return std::make_shared<CronExact>(QList<int>{v}); };
    const CronPartPtr all = CronAll::instance();
    CronExplanation e{all, all, all, all, all, shortcut};
    switch (shortcut) {
        case CronShortcut::yearly:
            e.minute = exact(0), e.hour = exact(0), e.dayOfMonth = exact(1), e.month = exact(1);
            break;
        case CronShortcut::monthly:
            e.minute = exact(0), e.hour = exact(0), e.dayOfMonth = exact(1);
            break;
        case CronShortcut::weekly:
            e.minute = exact(0), e.hour = exact(0), e.weekday = exact(0);
            break;
        case CronShortcut::daily:
            e.minute = exact(0), e.hour = exact(0);
            break;
        case CronShortcut::hourly:
            e.minute = exact(0);
            break;
        case CronShortcut::reboot:
            break;
    }
    return e;
}

void inRange(int value, int lo, int hi, const char *name) {
    if (value < lo || value > hi) {
        throw ToolArgumentError(QString::fromLatin1(name), QStringLiteral("Fuera de %1–%2").arg(lo).arg(hi),
                                QString::number(value));
    }
}

QString joinParts(const QList<CronPartPtr> &parts) {
    QStringList texts;
    for (const auto &p : parts) texts << (p ? p->toString() : QStringLiteral("null"));
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

int cronFieldMin(CronField field) {
    switch (field) {
        case CronField::dayOfMonth:
        case CronField::month:
            return 1;
        default:
            return 0;
    }
}

int cronFieldMax(CronField field) {
    switch (field) {
        case CronField::minute:
            return 59;
        case CronField::hour:
            return 23;
        case CronField::dayOfMonth:
            return 31;
        case CronField::month:
            return 12;
        case CronField::weekday:
            return 7;
    }
    return 0;
}

QString cronFieldName(CronField field) {
    switch (field) {
        case CronField::minute:
            return QStringLiteral("minute");
        case CronField::hour:
            return QStringLiteral("hour");
        case CronField::dayOfMonth:
            return QStringLiteral("dayOfMonth");
        case CronField::month:
            return QStringLiteral("month");
        case CronField::weekday:
            return QStringLiteral("weekday");
    }
    return {};
}

bool cronPartsEqual(const CronPartPtr &a, const CronPartPtr &b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// ---- the six kinds ----

CronPartPtr CronAll::instance() {
    static const CronPartPtr kAll = std::make_shared<CronAll>();
    return kAll;
}

std::size_t CronAll::hash() const { return kindSeed(kindName()); }

QString CronEvery::toString() const { return QStringLiteral("CronEvery(%1)").arg(step); }
std::size_t CronEvery::hash() const { return mix(kindSeed(kindName()), std::hash<int>()(step)); }
bool CronEvery::sameFields(const CronPart &other) const { return static_cast<const CronEvery &>(other).step == step; }

QString CronRange::toString() const { return QStringLiteral("CronRange(%1,%2)").arg(from).arg(to); }
std::size_t CronRange::hash() const {
    return mix(mix(kindSeed(kindName()), std::hash<int>()(from)), std::hash<int>()(to));
}
bool CronRange::sameFields(const CronPart &other) const {
    const auto &o = static_cast<const CronRange &>(other);
    return o.from == from && o.to == to;
}

QString CronSteppedRange::toString() const {
    return QStringLiteral("CronSteppedRange(%1,%2,%3)").arg(from).arg(to).arg(step);
}
std::size_t CronSteppedRange::hash() const {
    return mix(mix(mix(kindSeed(kindName()), std::hash<int>()(from)), std::hash<int>()(to)), std::hash<int>()(step));
}
bool CronSteppedRange::sameFields(const CronPart &other) const {
    const auto &o = static_cast<const CronSteppedRange &>(other);
    return o.from == from && o.to == to && o.step == step;
}

CronExact::CronExact(QList<int> values) : m_values(std::move(values)) {
    std::sort(m_values.begin(), m_values.end());
    m_values.erase(std::unique(m_values.begin(), m_values.end()), m_values.end());
}

QString CronExact::toString() const {
    QStringList texts;
    for (int v : m_values) texts << QString::number(v);
    return QStringLiteral("CronExact([%1])").arg(texts.join(QStringLiteral(", ")));
}
std::size_t CronExact::hash() const {
    std::size_t h = kindSeed(kindName());
    for (int v : m_values) h = mix(h, std::hash<int>()(v));
    return h;
}
bool CronExact::sameFields(const CronPart &other) const {
    return static_cast<const CronExact &>(other).m_values == m_values;
}

QString CronUnion::toString() const { return QStringLiteral("CronUnion(%1)").arg(joinParts(m_parts)); }
std::size_t CronUnion::hash() const {
    std::size_t h = kindSeed(kindName());
    for (const auto &p : m_parts) h = mix(h, p ? p->hash() : 0);
    return h;
}
bool CronUnion::sameFields(const CronPart &other) const {
    const auto &o = static_cast<const CronUnion &>(other).m_parts;
    if (o.size() != m_parts.size()) return false;
    for (qsizetype i = 0; i < o.size(); ++i) {
        if (!cronPartsEqual(o.at(i), m_parts.at(i))) return false;
    }
    return true;
}

// ---- explanation ----

std::optional<QString> CronExplanation::equivalentExpression() const {
    if (!shortcut) return std::nullopt;
    switch (*shortcut) {
        case CronShortcut::yearly:
            return QStringLiteral("0 0 1 1 *");
        case CronShortcut::monthly:
            return QStringLiteral("0 0 1 * *");
        case CronShortcut::weekly:
            return QStringLiteral("0 0 * * 0");
        case CronShortcut::daily:
            return QStringLiteral("0 0 * * *");
        case CronShortcut::hourly:
            return QStringLiteral("0 * * * *");
        case CronShortcut::reboot:
            return std::nullopt;
    }
    return std::nullopt;
}

const CronPartPtr &CronExplanation::part(CronField field) const {
    switch (field) {
        case CronField::minute:
            return minute;
        case CronField::hour:
            return hour;
        case CronField::dayOfMonth:
            return dayOfMonth;
        case CronField::month:
            return month;
        case CronField::weekday:
            return weekday;
    }
    return minute;
}

// ---- reading ----

CronExplanation Crontab::explain(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) formatError(QStringLiteral("Expresión vacía"), text);
    if (trimmed.startsWith(QLatin1Char('@'))) {
        static const std::pair<const char *, CronShortcut> kSpellings[] = {
            {"@yearly", CronShortcut::yearly}, {"@annually", CronShortcut::yearly}, {"@monthly", CronShortcut::monthly},
            {"@weekly", CronShortcut::weekly}, {"@daily", CronShortcut::daily},     {"@midnight", CronShortcut::daily},
            {"@hourly", CronShortcut::hourly}, {"@reboot", CronShortcut::reboot},
        };
        const QString lower = trimmed.toLower();
        for (const auto &[spelling, shortcut] : kSpellings) {
            if (lower == QLatin1String(spelling)) return fromShortcut(shortcut);
        }
        formatError(QStringLiteral("Atajo de cron desconocido: %1").arg(quoted(text)), text);
    }
    const QStringList pieces = splitAtSpace(trimmed);
    if (pieces.size() != 5) {
        formatError(
            QStringLiteral("Una línea de cron son cinco campos, no %1: %2").arg(pieces.size()).arg(quoted(text)), text);
    }
    CronExplanation e;
    e.minute = parseField(pieces.at(0), CronField::minute);
    e.hour = parseField(pieces.at(1), CronField::hour);
    e.dayOfMonth = parseField(pieces.at(2), CronField::dayOfMonth);
    e.month = parseField(pieces.at(3), CronField::month);
    e.weekday = parseField(pieces.at(4), CronField::weekday);
    return e;
}

std::optional<CronExplanation> Crontab::tryExplain(const QString &text) {
    try {
        return explain(text);
    } catch (const ToolFormatError &) {
        return std::nullopt;
    }
}

CronPartPtr Crontab::parseField(const QString &text, CronField field) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) formatError(QStringLiteral("Campo %1 vacío").arg(cronFieldName(field)));
    QList<CronPartPtr> parts;
    for (const QString &piece : trimmed.split(QLatin1Char(','))) parts << parseTerm(piece, field);
    if (parts.size() == 1) return parts.first();
    const bool allExact =
        std::all_of(parts.begin(), parts.end(), [](const CronPartPtr &p) { return p->as<CronExact>(); });
    if (allExact) {
        QList<int> values;
        for (const auto &p : parts) values += p->as<CronExact>()->values();
        return std::make_shared<CronExact>(std::move(values));
    }
    return std::make_shared<CronUnion>(std::move(parts));
}

// ---- writing ----

QString Crontab::fromPreset(const CronPresetChoice &c) {
    const QString minute = QString::number(c.minute);
    const QString hour = QString::number(c.hour);
    switch (c.preset) {
        case CronPreset::minutes:
            inRange(c.step, 1, 60, "step");
            return c.step == 1 ? QStringLiteral("* * * * *") : QStringLiteral("*/%1 * * * *").arg(c.step);
        case CronPreset::hourly:
            inRange(c.minute, 0, 59, "minute");
            return minute + QStringLiteral(" * * * *");
        case CronPreset::daily:
            inRange(c.minute, 0, 59, "minute");
            inRange(c.hour, 0, 23, "hour");
            return minute + QLatin1Char(' ') + hour + QStringLiteral(" * * *");
        case CronPreset::weekly:
            inRange(c.minute, 0, 59, "minute");
            inRange(c.hour, 0, 23, "hour");
            return minute + QLatin1Char(' ') + hour + QStringLiteral(" * * ") + compressWeekdays(c.weekdays);
        case CronPreset::monthly:
            inRange(c.minute, 0, 59, "minute");
            inRange(c.hour, 0, 23, "hour");
            inRange(c.dayOfMonth, 1, 31, "dayOfMonth");
            return minute + QLatin1Char(' ') + hour + QLatin1Char(' ') + QString::number(c.dayOfMonth) +
                   QStringLiteral(" * *");
        case CronPreset::custom:
            break;
    }
    throw ToolArgumentError(QStringLiteral("preset"),
                            QStringLiteral("El modo manual no sale de un selector: usa build()"),
                            QStringLiteral("custom"));
}

std::optional<QString> Crontab::tryFromPreset(const CronPresetChoice &choice) {
    try {
        return fromPreset(choice);
    } catch (const ToolArgumentError &) {
        return std::nullopt;
    }
}

QString Crontab::compressWeekdays(const QList<int> &weekdays) {
    QList<int> days;
    for (int d : weekdays) {
        if (d < 0 || d > 7) {
            throw ToolArgumentError(QStringLiteral("weekdays"), QStringLiteral("Día fuera de 0–7"), QString::number(d));
        }
        const int folded = d == 7 ? 0 : d;
        if (!days.contains(folded)) days << folded;
    }
    if (days.isEmpty())
        throw ToolArgumentError(QStringLiteral("weekdays"), QStringLiteral("Hace falta al menos un día"));
    if (days.size() == 7) return QStringLiteral("*");
    std::sort(days.begin(), days.end());
    QStringList items;
    for (qsizetype i = 0; i < days.size();) {
        qsizetype j = i;
        while (j + 1 < days.size() && days.at(j + 1) == days.at(j) + 1) ++j;
        if (j - i >= 2) {
            items << QStringLiteral("%1-%2").arg(days.at(i)).arg(days.at(j));
        } else {
            for (qsizetype k = i; k <= j; ++k) items << QString::number(days.at(k));
        }
        i = j + 1;
    }
    return items.join(QLatin1Char(','));
}

QString Crontab::build(const CronFieldTexts &fields) {
    const std::pair<const QString *, CronField> order[] = {{&fields.minute, CronField::minute},
                                                           {&fields.hour, CronField::hour},
                                                           {&fields.dayOfMonth, CronField::dayOfMonth},
                                                           {&fields.month, CronField::month},
                                                           {&fields.weekday, CronField::weekday}};
    QStringList out;
    for (const auto &[text, field] : order) {
        const QString trimmed = text->trimmed();
        const bool blank = std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); });
        if (trimmed.isEmpty() || blank) {
            formatError(QStringLiteral("El campo %1 no puede llevar espacios ni ir vacío").arg(cronFieldName(field)),
                        *text);
        }
        parseField(trimmed, field);
        out << trimmed;
    }
    return out.join(QLatin1Char(' '));
}

std::optional<QString> Crontab::tryBuild(const CronFieldTexts &fields) {
    try {
        return build(fields);
    } catch (const ToolFormatError &) {
        return std::nullopt;
    }
}

QString Crontab::renderValues(const CronPart &part, const ValueName &name) {
    const auto label = [&name](int v) {
        if (name) {
            if (auto text = name(v)) return *text;
        }
        return QString::number(v);
    };
    static const QString kDash = QStringLiteral("–");
    if (part.as<CronAll>()) return QStringLiteral("*");
    if (const auto *every = part.as<CronEvery>()) return QStringLiteral("*/%1").arg(every->step);
    if (const auto *range = part.as<CronRange>()) return label(range->from) + kDash + label(range->to);
    if (const auto *stepped = part.as<CronSteppedRange>()) {
        return label(stepped->from) + kDash + label(stepped->to) + QLatin1Char('/') + QString::number(stepped->step);
    }
    QStringList texts;
    if (const auto *exact = part.as<CronExact>()) {
        for (int v : exact->values()) texts << label(v);
    } else if (const auto *u = part.as<CronUnion>()) {
        for (const auto &p : u->parts()) texts << renderValues(*p, name);
    }
    return texts.join(QStringLiteral(", "));
}

}  // namespace qo
