#pragma once

// The cron engine of the cron tool: reads a five-field cron line or an "@" shortcut into a
// CronExplanation (one CronPart per field) and writes cron lines from the builder's choices (a
// preset with its selector values, or five typed fields). It computes no run times and holds no
// state. Reading fails with ToolFormatError, the preset and weekday writers with ToolArgumentError;
// the try… twins give none for exactly that kind of error.
//
//   const auto e = Crontab::tryExplain(QStringLiteral("*/5 2 * * 1-5"));
//   if (e && e->minute->as<CronEvery>()) …
//
// A CronPart is one of six immutable kinds (CronAll, CronEvery, CronRange, CronSteppedRange,
// CronExact, CronUnion), shared through CronPartPtr; parts compare and hash by kind and fields.
// The words of describeCron (cron_describe.h) are made from the same parts.

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace qo {

enum class CronField { minute, hour, dayOfMonth, month, weekday };
enum class CronShortcut { yearly, monthly, weekly, daily, hourly, reboot };
enum class CronPreset { minutes, hourly, daily, weekly, monthly, custom };

int cronFieldMin(CronField field);
int cronFieldMax(CronField field);
// "minute", "hour", "dayOfMonth", "month", "weekday".
QString cronFieldName(CronField field);

class CronPart {
public:
    virtual ~CronPart() = default;
    // "CronAll", "CronEvery" …
    virtual QString kindName() const = 0;
    // For debugging: "CronRange(1,5)", "CronExact([1, 3])" …
    virtual QString toString() const = 0;
    virtual std::size_t hash() const = 0;
    bool operator==(const CronPart &other) const { return kindName() == other.kindName() && sameFields(other); }

    template <typename T>
    const T *as() const {
        return dynamic_cast<const T *>(this);
    }

protected:
    // Called only with a part of the same kind.
    virtual bool sameFields(const CronPart &other) const = 0;
};

using CronPartPtr = std::shared_ptr<const CronPart>;

// Equal kinds and fields (both null counts as equal too).
bool cronPartsEqual(const CronPartPtr &a, const CronPartPtr &b);

class CronAll final : public CronPart {
public:
    // The one shared star.
    static CronPartPtr instance();
    QString kindName() const override { return QStringLiteral("CronAll"); }
    QString toString() const override { return QStringLiteral("CronAll()"); }
    std::size_t hash() const override;

protected:
    bool sameFields(const CronPart &) const override { return true; }
};

class CronEvery final : public CronPart {
public:
    explicit CronEvery(int step) : step(step) {}
    const int step;
    QString kindName() const override { return QStringLiteral("CronEvery"); }
    QString toString() const override;
    std::size_t hash() const override;

protected:
    bool sameFields(const CronPart &other) const override;
};

class CronRange final : public CronPart {
public:
    CronRange(int from, int to) : from(from), to(to) {}
    const int from;
    const int to;
    QString kindName() const override { return QStringLiteral("CronRange"); }
    QString toString() const override;
    std::size_t hash() const override;

protected:
    bool sameFields(const CronPart &other) const override;
};

class CronSteppedRange final : public CronPart {
public:
    CronSteppedRange(int from, int to, int step) : from(from), to(to), step(step) {}
    const int from;
    const int to;
    const int step;
    QString kindName() const override { return QStringLiteral("CronSteppedRange"); }
    QString toString() const override;
    std::size_t hash() const override;

protected:
    bool sameFields(const CronPart &other) const override;
};

class CronExact final : public CronPart {
public:
    // Sorted ascending, duplicates removed.
    explicit CronExact(QList<int> values);
    const QList<int> &values() const { return m_values; }
    QString kindName() const override { return QStringLiteral("CronExact"); }
    QString toString() const override;
    std::size_t hash() const override;

protected:
    bool sameFields(const CronPart &other) const override;

private:
    QList<int> m_values;
};

class CronUnion final : public CronPart {
public:
    explicit CronUnion(QList<CronPartPtr> parts) : m_parts(std::move(parts)) {}
    const QList<CronPartPtr> &parts() const { return m_parts; }
    QString kindName() const override { return QStringLiteral("CronUnion"); }
    QString toString() const override;
    std::size_t hash() const override;

protected:
    bool sameFields(const CronPart &other) const override;

private:
    QList<CronPartPtr> m_parts;
};

struct CronExplanation {
    CronPartPtr minute;
    CronPartPtr hour;
    CronPartPtr dayOfMonth;
    CronPartPtr month;
    CronPartPtr weekday;
    std::optional<CronShortcut> shortcut;

    // The five-field line of a shortcut; none for @reboot and for five-field lines.
    std::optional<QString> equivalentExpression() const;
    const CronPartPtr &part(CronField field) const;
};

// The builder's selector values; only those of the preset are read.
struct CronPresetChoice {
    CronPreset preset = CronPreset::minutes;
    int minute = 0;
    int hour = 0;
    int dayOfMonth = 1;
    int step = 5;
    // Day numbers 0–7 (0 and 7 are Sunday), in the order the set holds them.
    QList<int> weekdays;
};

// Five typed field texts.
struct CronFieldTexts {
    QString minute;
    QString hour;
    QString dayOfMonth;
    QString month;
    QString weekday;
};

class Crontab {
public:
    static CronExplanation explain(const QString &text);
    static std::optional<CronExplanation> tryExplain(const QString &text);
    static CronPartPtr parseField(const QString &text, CronField field);

    static QString fromPreset(const CronPresetChoice &choice);
    static std::optional<QString> tryFromPreset(const CronPresetChoice &choice);
    static QString compressWeekdays(const QList<int> &weekdays);

    static QString build(const CronFieldTexts &fields);
    static std::optional<QString> tryBuild(const CronFieldTexts &fields);

    // The value list of a part as the field table shows it; `name` labels single values and range
    // ends where it gives a text (the weekday names), else they are written as numbers.
    using ValueName = std::function<std::optional<QString>(int value)>;
    static QString renderValues(const CronPart &part, const ValueName &name = {});
};

}  // namespace qo

template <>
struct std::hash<qo::CronPart> {
    std::size_t operator()(const qo::CronPart &part) const noexcept { return part.hash(); }
};
