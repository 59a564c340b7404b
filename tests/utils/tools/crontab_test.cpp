// The cron engine over the cases that matter: shortcuts, the five fields and each kind of term,
// the exact error texts of malformed input, presets and typed fields, weekday compression, and the
// parts' equality and hash.
#include "utils/tools/crontab.h"

#include "utils/tools/tool_errors.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

CronPartPtr all() { return CronAll::instance(); }
CronPartPtr exact(QList<int> v) { return std::make_shared<CronExact>(std::move(v)); }
CronPartPtr every(int s) { return std::make_shared<CronEvery>(s); }
CronPartPtr range(int a, int b) { return std::make_shared<CronRange>(a, b); }
CronPartPtr stepped(int a, int b, int s) { return std::make_shared<CronSteppedRange>(a, b, s); }
CronPartPtr unite(QList<CronPartPtr> p) { return std::make_shared<CronUnion>(std::move(p)); }

QString formatErrorOf(const std::function<void()> &run) {
    try {
        run();
    } catch (const ToolFormatError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

TEST(Crontab, ShortcutsExplainAsTheirFields) {
    struct Case {
        QString text;
        CronShortcut shortcut;
        QList<CronPartPtr> fields;
        std::optional<QString> equivalent;
    };
    const Case cases[] = {
        {"  @Annually ", CronShortcut::yearly, {exact({0}), exact({0}), exact({1}), exact({1}), all()}, "0 0 1 1 *"},
        {"@yearly", CronShortcut::yearly, {exact({0}), exact({0}), exact({1}), exact({1}), all()}, "0 0 1 1 *"},
        {"@monthly", CronShortcut::monthly, {exact({0}), exact({0}), exact({1}), all(), all()}, "0 0 1 * *"},
        {"@weekly", CronShortcut::weekly, {exact({0}), exact({0}), all(), all(), exact({0})}, "0 0 * * 0"},
        {"@DAILY", CronShortcut::daily, {exact({0}), exact({0}), all(), all(), all()}, "0 0 * * *"},
        {"@midnight", CronShortcut::daily, {exact({0}), exact({0}), all(), all(), all()}, "0 0 * * *"},
        {"@hourly", CronShortcut::hourly, {exact({0}), all(), all(), all(), all()}, "0 * * * *"},
        {"@reboot", CronShortcut::reboot, {all(), all(), all(), all(), all()}, std::nullopt},
    };
    for (const Case &c : cases) {
        const CronExplanation e = Crontab::explain(c.text);
        EXPECT_EQ(e.shortcut, c.shortcut) << c.text.toStdString();
        const CronField fields[] = {CronField::minute, CronField::hour, CronField::dayOfMonth, CronField::month,
                                    CronField::weekday};
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(cronPartsEqual(e.part(fields[i]), c.fields[i]))
                << c.text.toStdString() << " field " << i << ": " << e.part(fields[i])->toString().toStdString();
        }
        EXPECT_EQ(e.equivalentExpression(), c.equivalent) << c.text.toStdString();
    }
    EXPECT_EQ(formatErrorOf([] { Crontab::explain(QStringLiteral("@daily now")); }),
              QStringLiteral("Atajo de cron desconocido: \"@daily now\""));
}

TEST(Crontab, FieldsParseIntoTheirKinds) {
    struct Case {
        QString text;
        CronField field;
        CronPartPtr part;
    };
    const Case cases[] = {
        {"*/5", CronField::minute, every(5)},
        {"*/1", CronField::minute, every(1)},
        {"2", CronField::hour, exact({2})},
        {"1-5", CronField::weekday, range(1, 5)},
        {"1-5/2", CronField::weekday, stepped(1, 5, 2)},
        {"5,1,3,1", CronField::dayOfMonth, exact({1, 3, 5})},
        {"1-3,5", CronField::minute, unite({range(1, 3), exact({5})})},
        {"*,5", CronField::minute, unite({all(), exact({5})})},
        {"mon-FRI", CronField::weekday, range(1, 5)},
        {"jan,Dec", CronField::month, exact({1, 12})},
        {"7", CronField::weekday, exact({7})},
        {" 3 ", CronField::hour, exact({3})},
        {"*/60", CronField::minute, every(60)},
        {"*/24", CronField::hour, every(24)},
        {"*/31", CronField::dayOfMonth, every(31)},
        {"*/12", CronField::month, every(12)},
        {"*/8", CronField::weekday, every(8)},
        {"0-59/05", CronField::minute, stepped(0, 59, 5)},
    };
    for (const Case &c : cases) {
        const CronPartPtr got = Crontab::parseField(c.text, c.field);
        EXPECT_TRUE(cronPartsEqual(got, c.part)) << c.text.toStdString() << " → " << got->toString().toStdString();
    }
    const CronExplanation e = Crontab::explain(QStringLiteral("*/5 2 * * 1-5"));
    EXPECT_TRUE(cronPartsEqual(e.minute, every(5)));
    EXPECT_TRUE(cronPartsEqual(e.hour, exact({2})));
    EXPECT_TRUE(cronPartsEqual(e.dayOfMonth, all()));
    EXPECT_TRUE(cronPartsEqual(e.month, all()));
    EXPECT_TRUE(cronPartsEqual(e.weekday, range(1, 5)));
    EXPECT_FALSE(e.shortcut);
    EXPECT_TRUE(Crontab::tryExplain(QStringLiteral("0\t9 *  * 1")).has_value()) << "a tab and two blanks separate";
}

TEST(Crontab, MalformedInputFailsWithItsText) {
    struct Case {
        QString text;
        CronField field;
        QString message;
    };
    const Case cases[] = {
        {"*/61", CronField::minute, "Paso fuera de rango (1–60) en \"*/61\""},
        {"*/25", CronField::hour, "Paso fuera de rango (1–24) en \"*/25\""},
        {"*/32", CronField::dayOfMonth, "Paso fuera de rango (1–31) en \"*/32\""},
        {"*/13", CronField::month, "Paso fuera de rango (1–12) en \"*/13\""},
        {"*/9", CronField::weekday, "Paso fuera de rango (1–8) en \"*/9\""},
        {"*/0", CronField::hour, "Paso fuera de rango (1–24) en \"*/0\""},
        {"*/99999999999999999999", CronField::minute, "Paso fuera de rango (1–60) en \"*/99999999999999999999\""},
        {"*/x", CronField::minute, "Paso no numérico: \"*/x\""},
        {"*/", CronField::minute, "Paso no numérico: \"*/\""},
        {"1/2/3", CronField::minute, "Paso mal escrito: \"1/2/3\""},
        {"5-1", CronField::minute, "Rango al revés: \"5-1\""},
        {"1-2-3", CronField::minute, "Rango mal escrito: \"1-2-3\""},
        {"-5", CronField::minute, "Valor vacío en \"-5\""},
        {"5/2", CronField::minute, "Un valor suelto no admite paso: \"5/2\" (usa \"*/2\" o \"a-b/2\")"},
        {"5/02", CronField::minute, "Un valor suelto no admite paso: \"5/02\" (usa \"*/2\" o \"a-b/2\")"},
        {"MONDAY", CronField::weekday, "Valor no válido para el campo weekday: \"MONDAY\""},
        {"jan", CronField::minute, "Valor no válido para el campo minute: \"jan\""},
        {"+5", CronField::minute, "Valor no válido para el campo minute: \"+5\""},
        {"99999999999999999999", CronField::minute, "Valor no válido para el campo minute: \"99999999999999999999\""},
        {"60", CronField::minute, "El campo minute admite 0–59, no \"60\""},
        {"0", CronField::dayOfMonth, "El campo dayOfMonth admite 1–31, no \"0\""},
        {"8", CronField::weekday, "El campo weekday admite 0–7, no \"8\""},
        {"1,,2", CronField::hour, "Término vacío en el campo hour"},
        {"  ", CronField::month, "Campo month vacío"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatErrorOf([&] { Crontab::parseField(c.text, c.field); }), c.message) << c.text.toStdString();
    }
    EXPECT_EQ(formatErrorOf([] { Crontab::explain(QStringLiteral("   ")); }), QStringLiteral("Expresión vacía"));
    EXPECT_EQ(formatErrorOf([] { Crontab::explain(QStringLiteral("* * * *")); }),
              QStringLiteral("Una línea de cron son cinco campos, no 4: \"* * * *\""));
    EXPECT_EQ(formatErrorOf([] { Crontab::explain(QStringLiteral(" * * * * * *")); }),
              QStringLiteral("Una línea de cron son cinco campos, no 6: \" * * * * * *\""));
    EXPECT_FALSE(Crontab::tryExplain(QStringLiteral("61 * * * *")));
}

TEST(Crontab, PresetsWriteTheirLines) {
    using P = CronPreset;
    struct Case {
        CronPresetChoice choice;
        QString line;
    };
    const Case cases[] = {
        {{P::minutes, 0, 0, 1, 1, {}}, "* * * * *"},
        {{P::minutes, 0, 0, 1, 15, {}}, "*/15 * * * *"},
        {{P::hourly, 7, 0, 1, 5, {}}, "7 * * * *"},
        {{P::daily, 30, 3, 1, 5, {}}, "30 3 * * *"},
        {{P::weekly, 30, 8, 1, 5, {1, 2, 3, 4, 5}}, "30 8 * * 1-5"},
        {{P::weekly, 0, 0, 1, 5, {0, 7}}, "0 0 * * 0"},
        {{P::weekly, 0, 0, 1, 5, {0, 1, 2, 3, 4, 5, 6}}, "0 0 * * *"},
        {{P::monthly, 15, 2, 1, 5, {}}, "15 2 1 * *"},
    };
    for (const Case &c : cases) EXPECT_EQ(Crontab::fromPreset(c.choice), c.line);

    struct Bad {
        CronPresetChoice choice;
        QString name;
        QString message;
        QString value;
    };
    const Bad bad[] = {
        {{P::daily, 0, 24, 1, 5, {}}, "hour", "Fuera de 0–23", "24"},
        {{P::hourly, 60, 0, 1, 5, {}}, "minute", "Fuera de 0–59", "60"},
        {{P::minutes, 0, 0, 1, 61, {}}, "step", "Fuera de 1–60", "61"},
        {{P::monthly, 0, 0, 32, 5, {}}, "dayOfMonth", "Fuera de 1–31", "32"},
        {{P::weekly, 0, 0, 1, 5, {}}, "weekdays", "Hace falta al menos un día", ""},
        {{P::custom, 0, 0, 1, 5, {}}, "preset", "El modo manual no sale de un selector: usa build()", "custom"},
    };
    for (const Bad &b : bad) {
        try {
            Crontab::fromPreset(b.choice);
            ADD_FAILURE() << b.message.toStdString();
        } catch (const ToolArgumentError &e) {
            EXPECT_EQ(e.name(), b.name);
            EXPECT_EQ(e.message(), b.message);
            EXPECT_EQ(e.invalidValue(), b.value);
        }
        EXPECT_FALSE(Crontab::tryFromPreset(b.choice));
    }
}

TEST(Crontab, CompressWeekdays) {
    const std::pair<QList<int>, QString> cases[] = {
        {{1, 2, 3, 4, 5}, "1-5"},
        {{1, 2}, "1,2"},
        {{7, 1, 2, 3}, "0-3"},
        {{6, 0}, "0,6"},
        {{0, 7}, "0"},
        {{5, 3, 1}, "1,3,5"},
        {{1, 2, 3, 5, 6}, "1-3,5,6"},
    };
    for (const auto &[days, text] : cases) EXPECT_EQ(Crontab::compressWeekdays(days), text);
    try {
        Crontab::compressWeekdays({1, 8});
        ADD_FAILURE();
    } catch (const ToolArgumentError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Día fuera de 0–7"));
        EXPECT_EQ(e.invalidValue(), QStringLiteral("8"));
    }
}

TEST(Crontab, BuildJoinsTheTypedFieldsAsTyped) {
    EXPECT_EQ(Crontab::build({" 5 ", "*", "*", "*", "*/1"}), QStringLiteral("5 * * * */1"));
    EXPECT_EQ(formatErrorOf([] {
                  Crontab::build({"*", "1 2", "*", "*", "*"});
              }),
              QStringLiteral("El campo hour no puede llevar espacios ni ir vacío"));
    EXPECT_EQ(formatErrorOf([] {
                  Crontab::build({"*", "*", "", "*", "*"});
              }),
              QStringLiteral("El campo dayOfMonth no puede llevar espacios ni ir vacío"));
    EXPECT_EQ(formatErrorOf([] {
                  Crontab::build({"60", "*", "*", "*", "*"});
              }),
              QStringLiteral("El campo minute admite 0–59, no \"60\""));
    EXPECT_FALSE(Crontab::tryBuild({"*", "*", "*", "13", "*"}));
}

TEST(Crontab, PartsCompareAndHashByKindAndFields) {
    EXPECT_EQ(*range(1, 5), *Crontab::parseField(QStringLiteral("MON-fri"), CronField::weekday));
    EXPECT_FALSE(*range(1, 5) == *stepped(1, 5, 1));
    EXPECT_FALSE(*exact({1}) == *every(1));
    EXPECT_EQ(exact({3, 1, 3})->hash(), exact({1, 3})->hash());
    EXPECT_EQ(unite({range(1, 3), exact({5})})->hash(),
              Crontab::parseField(QStringLiteral("1-3,5"), CronField::hour)->hash());
    EXPECT_FALSE(*unite({range(1, 3), exact({5})}) == *unite({exact({5}), range(1, 3)})) << "order counts";
    EXPECT_EQ(std::hash<CronPart>()(*all()), all()->hash());
    EXPECT_EQ(unite({all(), exact({5, 1})})->toString(), QStringLiteral("CronUnion([CronAll(), CronExact([1, 5])])"));
    EXPECT_EQ(stepped(1, 5, 2)->toString(), QStringLiteral("CronSteppedRange(1,5,2)"));
    EXPECT_EQ(every(3)->toString(), QStringLiteral("CronEvery(3)"));
    EXPECT_EQ(range(1, 2)->toString(), QStringLiteral("CronRange(1,2)"));
}

}  // namespace
}  // namespace qo
