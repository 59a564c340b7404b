#include "utils/tools/cron_describe.h"

#include "l10n/app_localizations.h"

#include <QStringList>

namespace qo {

QString cronWeekdayName(const AppLocalizations &t, int day) {
    switch (((day % 7) + 7) % 7) {
        case 0:
            return t.cronWeekdaySun();
        case 1:
            return t.cronWeekdayMon();
        case 2:
            return t.cronWeekdayTue();
        case 3:
            return t.cronWeekdayWed();
        case 4:
            return t.cronWeekdayThu();
        case 5:
            return t.cronWeekdayFri();
        default:
            return t.cronWeekdaySat();
    }
}

namespace {

QString minuteText(const AppLocalizations &t, const CronPart &m) {
    if (m.as<CronAll>()) return t.cronEveryMinute();
    if (const auto *every = m.as<CronEvery>()) return t.cronEveryNMinutes(every->step);
    return t.cronAtMinutes(Crontab::renderValues(m));
}

QString timeFragment(const AppLocalizations &t, const CronPart &m, const CronPart &h) {
    if (h.as<CronAll>()) {
        if (m.as<CronAll>()) return t.cronEveryMinute();
        if (const auto *every = m.as<CronEvery>()) return t.cronEveryNMinutes(every->step);
        return t.cronHourlyAtMinute(Crontab::renderValues(m));
    }
    const auto *minute = m.as<CronExact>();
    const auto *hours = h.as<CronExact>();
    if (minute && minute->values().size() == 1 && hours) {
        QStringList times;
        for (int hour : hours->values()) {
            times << QStringLiteral("%1:%2")
                         .arg(hour, 2, 10, QLatin1Char('0'))
                         .arg(minute->values().first(), 2, 10, QLatin1Char('0'));
        }
        return t.cronAtTime(times.join(t.cronSentenceJoin()));
    }
    return minuteText(t, m) + t.cronSentenceJoin() + t.cronInHours(Crontab::renderValues(h));
}

}  // namespace

QString describeCron(const AppLocalizations &t, const CronExplanation &e) {
    if (e.shortcut) {
        switch (*e.shortcut) {
            case CronShortcut::yearly:
                return t.cronShortcutYearly();
            case CronShortcut::monthly:
                return t.cronShortcutMonthly();
            case CronShortcut::weekly:
                return t.cronShortcutWeekly();
            case CronShortcut::daily:
                return t.cronShortcutDaily();
            case CronShortcut::hourly:
                return t.cronShortcutHourly();
            case CronShortcut::reboot:
                return t.cronShortcutReboot();
        }
    }
    QStringList fragments{timeFragment(t, *e.minute, *e.hour)};
    if (!e.dayOfMonth->as<CronAll>()) fragments << t.cronOnDaysOfMonth(Crontab::renderValues(*e.dayOfMonth));
    if (!e.month->as<CronAll>()) fragments << t.cronInMonths(Crontab::renderValues(*e.month));
    if (!e.weekday->as<CronAll>()) {
        fragments << t.cronOnWeekdays(Crontab::renderValues(
            *e.weekday, [&t](int day) -> std::optional<QString> { return cronWeekdayName(t, day); }));
    }
    return fragments.join(t.cronSentenceJoin());
}

}  // namespace qo
