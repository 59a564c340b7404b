// The monitor-alerts rows of the settings: reading a threshold ("95,5", "abc", 150 for load), the
// dialog's Save following the text, storing and showing the new value, "No warning" stored as an
// empty value, rows that cannot be tapped while alerts are off, restoring the defaults with Undo, and
// clearing the history only after Delete.

#include "screens/settings/alert_settings.h"
#include "screens/settings/settings_screen.h"

#include "screens/screen_test_util.h"

#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_history_store.h"
#include "widgets/kit/confirm_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QCoroTask>

namespace qo {
namespace {

using test::runTask;
using test::spin;

TEST(ThresholdTextTest, ParsingTable) {
    struct Case {
        AlertMetric metric;
        const char *text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {AlertMetric::memory, "95,5", 95.5}, {AlertMetric::cpu, " 90 ", 90.0},  {AlertMetric::cpu, "100", 100.0},
        {AlertMetric::cpu, "0", {}},         {AlertMetric::cpu, "-5", {}},      {AlertMetric::cpu, "100.5", {}},
        {AlertMetric::cpu, "abc", {}},       {AlertMetric::cpu, "inf", {}},     {AlertMetric::cpu, "nan", {}},
        {AlertMetric::cpu, "1,000", 1.0},    {AlertMetric::load, "150", 150.0}, {AlertMetric::load, "2e1", 20.0},
        {AlertMetric::disk, "9e1", 90.0},    {AlertMetric::disk, "", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parseThreshold(c.metric, QString::fromUtf8(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(thresholdText(AlertMetric::load, 2), QStringLiteral("2.00"));
    EXPECT_EQ(thresholdText(AlertMetric::load, 150), QStringLiteral("150.00"));
    EXPECT_EQ(thresholdText(AlertMetric::cpu, 90), QStringLiteral("90"));
    EXPECT_EQ(thresholdText(AlertMetric::memory, 95.5), QStringLiteral("95.5"));
    EXPECT_EQ(thresholdText(AlertMetric::memory, 92.25), QStringLiteral("92.25"));
}

class AlertSettingsTest : public test::ScreenTest {
protected:
    AlertSettingsSection *section() {
        auto *s = new AlertSettingsSection(*app, &alerts, &history);
        show(s);
        return s;
    }
    // The threshold dialog shown now.
    static ThresholdDialogContent *openContent() {
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *c = qobject_cast<ThresholdDialogContent *>(w); c && c->isVisible()) return c;
        }
        return nullptr;
    }
    // Opens the row's dialog and answers it with `text` (Save) or cancels it.
    void answer(AlertSettingsSection *s, AlertMetric metric, const QString &text, bool save = true) {
        auto editing = s->editThreshold(metric);
        spin();
        ThresholdDialogContent *content = openContent();
        ASSERT_TRUE(content);
        content->field()->setText(text);
        if (save) {
            content->saveButton()->click();
        } else {
            content->cancelButton()->click();
        }
        runTask(std::move(editing));
        spin();
    }
    QString shown(AlertSettingsSection *s, AlertMetric metric) { return s->metricValue(metric)->text(); }

    MetricsAlerts alerts{MetricAlertThresholds{}};
    MetricsHistoryStore history;
};

TEST_F(AlertSettingsTest, RowsShowTheThresholdsAndTheDialogStoresWhatIsTyped) {
    AlertSettingsSection *s = section();
    EXPECT_EQ(shown(s, AlertMetric::cpu), QStringLiteral("90%"));
    EXPECT_EQ(shown(s, AlertMetric::load), QStringLiteral("2.00"));

    answer(s, AlertMetric::memory, QStringLiteral("95,5"));
    EXPECT_EQ(app->settings().metricAlerts.memory, 95.5);
    EXPECT_EQ(shown(s, AlertMetric::memory), QStringLiteral("96%"));

    answer(s, AlertMetric::load, QStringLiteral("150"));
    EXPECT_EQ(shown(s, AlertMetric::load), QStringLiteral("150.00"));

    // The field starts with the stored value; emptying it and saving means "No warning".
    auto editing = s->editThreshold(AlertMetric::memory);
    spin();
    ThresholdDialogContent *content = openContent();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->field()->text(), QStringLiteral("95.5"));
    for (const char *bad : {"0", "-5", "100.5", "abc"}) {
        content->field()->setText(QString::fromLatin1(bad));
        EXPECT_FALSE(content->saveButton()->isEnabled()) << bad;
    }
    content->field()->setText(QStringLiteral("100"));
    EXPECT_TRUE(content->saveButton()->isEnabled());
    content->field()->clear();
    EXPECT_TRUE(content->saveButton()->isEnabled());
    content->saveButton()->click();
    runTask(std::move(editing));
    spin();
    EXPECT_EQ(app->settings().metricAlerts.memory, std::nullopt);
    EXPECT_EQ(shown(s, AlertMetric::memory), QStringLiteral("No warning"));
    const RecordMap stored = app->settings().metricAlerts.toMap();
    EXPECT_TRUE(stored.contains(QStringView(u"memory"))) << "the key stays, with no value";

    // Cancel leaves it as it was, also with an emptied field.
    answer(s, AlertMetric::cpu, QString(), /*save=*/false);
    EXPECT_EQ(app->settings().metricAlerts.cpu, 90.0);
}

TEST_F(AlertSettingsTest, RowsCannotBeTappedWhileAlertsAreOffAndRestoreKeepsTheSwitch) {
    AlertSettingsSection *s = section();
    s->enabledSwitch()->click();
    spin();
    EXPECT_FALSE(app->settings().metricAlerts.enabled);
    EXPECT_FALSE(s->metricRow(AlertMetric::cpu)->isEnabled());
    EXPECT_TRUE(s->metricRow(AlertMetric::cpu)->isVisible());

    answer(s, AlertMetric::disk, QStringLiteral("80"));
    AppSettings custom = app->settings();
    custom.metricAlerts.cpu = 50;
    custom.metricAlerts.loadPerCore = std::nullopt;
    runTask(app->updateSettings(custom));
    spin();

    s->restoreDefaults();
    spin();
    MetricAlertThresholds expected;
    expected.enabled = false;
    EXPECT_EQ(app->settings().metricAlerts, expected) << "defaults back, alerts still off";
    EXPECT_EQ(toastText(), QStringLiteral("Default thresholds restored"));
    kit::Toast *toast = kit::Toast::current(host.get());
    ASSERT_TRUE(toast && toast->actionButton());
    EXPECT_EQ(toast->actionButton()->text(), QStringLiteral("Undo"));
    toast->actionButton()->click();
    spin();
    EXPECT_EQ(app->settings().metricAlerts.cpu, 50.0) << "Undo gives the user's values back";
    EXPECT_EQ(app->settings().metricAlerts.loadPerCore, std::nullopt);
}

TEST_F(AlertSettingsTest, HistoryIsClearedOnlyAfterDelete) {
    test::FakeClock clock;
    MetricsHistoryStore store(clock);
    runTask(store.init());
    auto sample = std::make_shared<HostMetrics>();
    sample->cpuPercent = 10;
    runTask(store.record(QStringLiteral("c1"), sample));
    clock.advance(std::chrono::minutes(1));
    runTask(store.record(QStringLiteral("c1"), std::make_shared<HostMetrics>(*sample)));
    ASSERT_EQ(store.samplesFor(QStringLiteral("c1")).size(), 1);
    auto *s = new AlertSettingsSection(*app, nullptr, &store);
    show(s);
    EXPECT_FALSE(s->findChild<QWidget *>(QStringLiteral("alerts-recent"))) << "no alert service: no row";

    for (bool confirm : {false, true}) {
        auto clearing = s->confirmClearHistory();
        spin();
        auto *dialog = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->primaryButton()->text(), QStringLiteral("Delete"));
        (confirm ? dialog->primaryButton() : dialog->cancelButton())->click();
        runTask(std::move(clearing));
        spin();
        EXPECT_EQ(store.samplesFor(QStringLiteral("c1")).isEmpty(), confirm);
        EXPECT_EQ(toastText(), confirm ? QStringLiteral("History cleared") : QString());
    }
}

TEST_F(AlertSettingsTest, TheSettingsScreenHasTheSection) {
    SettingsScreenOptions o;
    o.metricsAlerts = &alerts;
    o.metricsHistory = &history;
    auto *screen = new SettingsScreen(*app, o);
    show(screen);
    EXPECT_TRUE(screen->findChild<AlertSettingsSection *>());
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Monitor alerts")));
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("alerts-recent")));
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("history-clear")));
}

}  // namespace
}  // namespace qo
