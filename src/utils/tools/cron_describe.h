#pragma once

// What the cron tool says about a cron line, in the screen's language: one sentence for the whole
// line (describeCron) and the short weekday names of the field table (cronWeekdayName). The sentence
// describes the fields as written; it computes no run times and simplifies nothing.
//
//   describeCron(*AppLocalizations::of(), Crontab::explain("*/5 2 * * 1-5"))
//       → "Every 5 minutes, past hour 2, on Mon–Fri"

#include "utils/tools/crontab.h"

#include <QString>

namespace qo {

class AppLocalizations;

QString describeCron(const AppLocalizations &texts, const CronExplanation &explanation);
// Sun … Sat for the day number taken modulo 7, so 7 is Sunday as well.
QString cronWeekdayName(const AppLocalizations &texts, int day);

}  // namespace qo
