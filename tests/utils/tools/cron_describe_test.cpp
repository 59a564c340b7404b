// The cron line in words: the sentences of the examples, the value lists of each kind of part,
// the weekday names, and the joiners of Japanese and Chinese.
#include "utils/tools/cron_describe.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

std::unique_ptr<AppLocalizations> lang(const char *code) { return l10n::makeCatalogue(QString::fromLatin1(code)); }

QString sentence(const AppLocalizations &t, const QString &line) { return describeCron(t, Crontab::explain(line)); }

TEST(DescribeCron, EnglishSentences) {
    const auto en = lang("en");
    const std::pair<QString, QString> cases[] = {
        {"* * * * *", "Every minute"},
        {"0 * * * *", "Every hour, at minute 0"},
        {"30 3 * * *", "At 03:30"},
        {"0 9,17 * * *", "At 09:00, 17:00"},
        {"*/5 2 * * 1-5", "Every 5 minutes, past hour 2, on Mon–Fri"},
        {"0 9-17 * * 1-5", "At minutes 0, past hour 9–17, on Mon–Fri"},
        {"15 2 1 * *", "At 02:15, on day 1 of the month"},
        {"0 0 1 1,7 *", "At 00:00, on day 1 of the month, in months 1, 7"},
        {"@weekly", "Once a week, on Sunday at 00:00"},
        {"@yearly", "Once a year, at 00:00 on 1 January"},
        {"@reboot", "Every time the system boots"},
        {"*/1 * * * *", "Every 1 minutes"},
        {"5,10 8 * * *", "At minutes 5, 10, past hour 8"},
        {"0 */2 * * *", "At minutes 0, past hour */2"},
        {"* 3 * * *", "Every minute, past hour 3"},
        {"5-10 * * * *", "Every hour, at minute 5–10"},
        {"0 0 * * 0,7", "At 00:00, on Sun, Sun"},
        {"0 0 * * 1-5/2", "At 00:00, on Mon–Fri/2"},
        {"0 0 * * */2", "At 00:00, on */2"},
    };
    for (const auto &[line, words] : cases) EXPECT_EQ(sentence(*en, line), words) << line.toStdString();
}

TEST(DescribeCron, RenderValuesOfEachKind) {
    const auto en = lang("en");
    const Crontab::ValueName day = [&](int d) -> std::optional<QString> { return cronWeekdayName(*en, d); };
    const auto render = [&](const char *text, CronField field, const Crontab::ValueName &name) {
        return Crontab::renderValues(*Crontab::parseField(QString::fromLatin1(text), field), name);
    };
    EXPECT_EQ(render("*", CronField::hour, {}), QStringLiteral("*"));
    EXPECT_EQ(render("*/2", CronField::weekday, day), QStringLiteral("*/2"));
    EXPECT_EQ(render("0,7", CronField::weekday, day), QStringLiteral("Sun, Sun"));
    EXPECT_EQ(render("1-5/2", CronField::weekday, day), QStringLiteral("Mon–Fri/2"));
    EXPECT_EQ(render("1-3,5,*/10", CronField::minute, {}), QStringLiteral("1–3, 5, */10"));
    // A name function that has no text for a value leaves its number.
    EXPECT_EQ(render("1,2", CronField::hour,
                     [](int v) -> std::optional<QString> {
                         return v == 1 ? std::optional<QString>(QStringLiteral("one")) : std::nullopt;
                     }),
              QStringLiteral("one, 2"));
    EXPECT_EQ(cronWeekdayName(*en, 7), QStringLiteral("Sun"));
    EXPECT_EQ(cronWeekdayName(*en, -1), QStringLiteral("Sat"));
    EXPECT_EQ(cronWeekdayName(*en, 3), QStringLiteral("Wed"));
}

TEST(DescribeCron, JapaneseAndChineseJoinWithTheirOwnCommas) {
    for (const char *code : {"ja", "zh"}) {
        const auto t = lang(code);
        const QString join = t->cronSentenceJoin();
        EXPECT_EQ(join, QString::fromUtf8(QByteArray(code) == "ja" ? "、" : "，"));
        EXPECT_EQ(sentence(*t, QStringLiteral("0 9,17 * * 1")),
                  t->cronAtTime(QStringLiteral("09:00") + join + QStringLiteral("17:00")) + join +
                      t->cronOnWeekdays(t->cronWeekdayMon()))
            << code;
        EXPECT_EQ(sentence(*t, QStringLiteral("*/5 2 * * *")),
                  t->cronEveryNMinutes(5) + join + t->cronInHours(QStringLiteral("2")))
            << code;
    }
}

}  // namespace
}  // namespace qo
