#include "screens/settings/alert_settings.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/monitor/monitor_view.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_history_store.h"
#include "widgets/focus_list_tile.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("alert settings");
constexpr AlertMetric kMetrics[] = {AlertMetric::cpu, AlertMetric::memory, AlertMetric::swap, AlertMetric::disk,
                                    AlertMetric::load};

std::optional<double> thresholdOf(const MetricAlertThresholds &t, AlertMetric metric) {
    switch (metric) {
        case AlertMetric::cpu:
            return t.cpu;
        case AlertMetric::memory:
            return t.memory;
        case AlertMetric::swap:
            return t.swap;
        case AlertMetric::disk:
            return t.disk;
        case AlertMetric::load:
            return t.loadPerCore;
    }
    return std::nullopt;
}

QString metricKey(AlertMetric metric) {
    switch (metric) {
        case AlertMetric::cpu:
            return QStringLiteral("cpu");
        case AlertMetric::memory:
            return QStringLiteral("memory");
        case AlertMetric::swap:
            return QStringLiteral("swap");
        case AlertMetric::disk:
            return QStringLiteral("disk");
        case AlertMetric::load:
            return QStringLiteral("load");
    }
    return {};
}

// The settings row's label: "Load per core" rather than the alert's short "Load".
QString rowLabel(const AppLocalizations &l, AlertMetric metric) {
    return metric == AlertMetric::load ? l.settingsAlertsLoad() : alertMetricLabel(l, metric);
}

QLabel *dim(QLabel *label, double opacity) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kit::withAlpha(kit::uiColors().onSurface, opacity));
    label->setPalette(p);
    return label;
}

QWidget *tile(const QString &objectName, const QString &iconName, const QString &title, const QString &subtitle,
              QLabel *trailing, std::function<void()> activate) {
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(14);
    if (!iconName.isEmpty()) {
        auto *icon = new QLabel;
        icon->setPixmap(kit::icon(iconName).pixmap(22, 22));
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(kit::plainLabel(title));
    if (!subtitle.isEmpty()) {
        auto *sub = kit::plainLabel(subtitle);
        sub->setWordWrap(true);
        texts->addWidget(dim(sub, 0.7));
    }
    row->addLayout(texts, 1);
    if (trailing) row->addWidget(trailing);
    auto *t = new FocusListTile(content, std::move(activate));
    t->setObjectName(objectName);
    t->setAccessibleName(title);
    t->setCursor(Qt::PointingHandCursor);
    return t;
}

}  // namespace

std::optional<double> parseThreshold(AlertMetric metric, const QString &text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    // QString::toDouble reads plain decimal notation with an optional exponent and nothing else.
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
    if (metric != AlertMetric::load && value > 100) return std::nullopt;
    return value;
}

QString thresholdText(AlertMetric metric, double value) {
    if (metric == AlertMetric::load) return QString::number(value, 'f', 2);
    if (value == std::round(value)) return QString::number(qint64(std::round(value)));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString thresholdRowText(AlertMetric metric, std::optional<double> threshold) {
    if (!threshold) return AppLocalizations::of()->settingsAlertsOff();
    return formatAlertValue(metric, *threshold);
}

// --- dialog -------------------------------------------------------------------------------------

ThresholdDialogContent::ThresholdDialogContent(AlertMetric metric, std::optional<double> threshold, QWidget *parent)
    : QWidget(parent), m_metric(metric) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("threshold-dialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    auto *title = new QLabel(alertMetricLabel(*t, metric), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    auto *fieldRow = new QHBoxLayout;
    m_field = new QLineEdit(threshold ? thresholdText(metric, *threshold) : QString(), this);
    m_field->setObjectName(QStringLiteral("threshold-field"));
    m_field->setAccessibleName(alertMetricLabel(*t, metric));
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(new QLabel(metric == AlertMetric::load ? QStringLiteral("×") : QStringLiteral("%"), this));
    column->addLayout(fieldRow);
    auto *help = new QLabel(t->settingsAlertsThresholdHelp(), this);
    help->setWordWrap(true);
    dim(help, 0.7);
    column->addWidget(help);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(t->actionCancel(), this);
    m_cancel->setObjectName(QStringLiteral("threshold-cancel"));
    m_save = new QPushButton(t->actionSave(), this);
    m_save->setObjectName(QStringLiteral("threshold-save"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(m_field, &QLineEdit::textChanged, this, [this] { update(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_save->isEnabled()) Q_EMIT chosen();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (choice()) Q_EMIT chosen();
    });
    connect(m_cancel, &QPushButton::clicked, this, &ThresholdDialogContent::cancelled);
    update();
}

std::optional<ThresholdChoice> ThresholdDialogContent::choice() const {
    const QString text = m_field->text().trimmed();
    if (text.isEmpty()) return ThresholdChoice{std::nullopt};
    if (const auto value = parseThreshold(m_metric, text)) return ThresholdChoice{*value};
    return std::nullopt;
}

void ThresholdDialogContent::update() { m_save->setEnabled(choice().has_value()); }

QCoro::Task<std::optional<ThresholdChoice>> askThreshold(QWidget *context, AlertMetric metric,
                                                         std::optional<double> threshold) {
    auto answer = std::make_shared<std::optional<ThresholdChoice>>();
    auto showing = kit::showAdaptiveSheetOrDialog(context, [metric, threshold, answer](kit::ModalDialog *dialog) {
        auto *content = new ThresholdDialogContent(metric, threshold, dialog);
        QObject::connect(content, &ThresholdDialogContent::chosen, dialog, [content, dialog, answer] {
            *answer = content->choice();
            dialog->accept();
        });
        QObject::connect(content, &ThresholdDialogContent::cancelled, dialog, &QDialog::reject);
        return content;
    });
    const std::optional<int> code = co_await std::move(showing);
    if (!code || *code != QDialog::Accepted) co_return std::nullopt;
    co_return *answer;
}

// --- section ------------------------------------------------------------------------------------

AlertSettingsSection::AlertSettingsSection(AppState &app, MetricsAlerts *alerts, MetricsHistoryStore *history,
                                           QWidget *parent)
    : QWidget(parent), m_app(app), m_alerts(alerts), m_history(history) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("alert-settings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto *switchRow = new QWidget(this);
    auto *sw = new QHBoxLayout(switchRow);
    sw->setContentsMargins(8, 4, 8, 4);
    auto *texts = new QVBoxLayout;
    texts->addWidget(new QLabel(t->settingsAlertsEnabled(), switchRow));
    auto *sub = new QLabel(t->settingsAlertsForegroundOnly(), switchRow);
    sub->setWordWrap(true);
    texts->addWidget(dim(sub, 0.7));
    sw->addLayout(texts, 1);
    m_enabled = new QCheckBox(switchRow);
    m_enabled->setObjectName(QStringLiteral("alerts-enabled"));
    m_enabled->setAccessibleName(t->settingsAlertsEnabled());
    sw->addWidget(m_enabled);
    column->addWidget(switchRow);
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        guardedRun(kComponent, "enabled", [&] { store(m_app.settings().metricAlerts.withEnabled(on)); });
    });

    for (AlertMetric metric : kMetrics) {
        auto *value = new QLabel(this);
        value->setObjectName(QStringLiteral("alert-threshold-value-") + metricKey(metric));
        QPointer<AlertSettingsSection> self(this);
        QWidget *row = tile(QStringLiteral("alert-threshold-") + metricKey(metric), QString(), rowLabel(*t, metric),
                            QString(), value, [self, metric] {
                                if (self && self->m_app.settings().metricAlerts.enabled) {
                                    launchGuarded(self->editThreshold(metric), kComponent);
                                }
                            });
        m_rows.insert(int(metric), row);
        m_values.insert(int(metric), value);
        column->addWidget(row);
    }
    if (m_alerts) {
        QPointer<AlertSettingsSection> self(this);
        column->addWidget(tile(QStringLiteral("alerts-recent"), QStringLiteral("history"), t->monitorAlertsTitle(),
                               QString(), nullptr, [self] {
                                   if (self) launchGuarded(showMetricAlertsLog(self, *self->m_alerts), kComponent);
                               }));
    }
    column->addWidget(tile(QStringLiteral("alerts-reset"), QStringLiteral("restore"), t->settingsAlertsReset(),
                           QString(), nullptr,
                           [this] { guardedRun(kComponent, "reset", [&] { restoreDefaults(); }); }));
    if (m_history) {
        QPointer<AlertSettingsSection> self(this);
        column->addWidget(tile(QStringLiteral("history-clear"), QStringLiteral("delete_sweep"),
                               t->settingsClearHistoryTitle(), t->settingsClearHistoryHint(), nullptr, [self] {
                                   if (self) launchGuarded(self->confirmClearHistory(), kComponent);
                               }));
    }
    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "refresh", [&] { refresh(); }); });
    refresh();
}

void AlertSettingsSection::refresh() {
    const MetricAlertThresholds &a = m_app.settings().metricAlerts;
    if (m_enabled->isChecked() != a.enabled) m_enabled->setChecked(a.enabled);
    for (AlertMetric metric : kMetrics) {
        m_values.value(int(metric))->setText(thresholdRowText(metric, thresholdOf(a, metric)));
        // Shown but not tappable while alerts are off.
        m_rows.value(int(metric))->setEnabled(a.enabled);
    }
}

void AlertSettingsSection::store(MetricAlertThresholds thresholds) {
    AppSettings settings = m_app.settings();
    settings.metricAlerts = std::move(thresholds);
    launchGuarded(m_app.updateSettings(settings), kComponent);
}

QCoro::Task<void> AlertSettingsSection::editThreshold(AlertMetric metric) {
    QPointer<AlertSettingsSection> self(this);
    const std::optional<double> current = thresholdOf(m_app.settings().metricAlerts, metric);
    auto asking = askThreshold(this, metric, current);
    const std::optional<ThresholdChoice> choice = co_await std::move(asking);
    if (!self || !choice) co_return;
    AppSettings settings = m_app.settings();
    settings.metricAlerts = settings.metricAlerts.withThreshold(metric, choice->value);
    auto saving = m_app.updateSettings(settings);
    co_await std::move(saving);
}

void AlertSettingsSection::restoreDefaults() {
    const auto t = AppLocalizations::of();
    const MetricAlertThresholds before = m_app.settings().metricAlerts;
    MetricAlertThresholds defaults;
    defaults.enabled = before.enabled;
    store(defaults);
    // One tap replaces the user's own values: the message offers them back.
    QPointer<AlertSettingsSection> self(this);
    kit::Toast::show(this, t->settingsAlertsResetDone(),
                     {t->editorUndo(),
                      [self, before] {
                          if (!self) return;
                          MetricAlertThresholds back = before;
                          back.enabled = self->m_app.settings().metricAlerts.enabled;
                          self->store(back);
                      }},
                     std::chrono::seconds(6));
}

QCoro::Task<void> AlertSettingsSection::confirmClearHistory() {
    if (!m_history) co_return;
    const auto t = AppLocalizations::of();
    QPointer<AlertSettingsSection> self(this);
    const kit::ConfirmOptions ask{.title = t->settingsClearHistoryTitle(),
                                  .text = t->settingsClearHistoryConfirm(),
                                  .primary = t->actionDelete(),
                                  .destructive = true};
    auto confirming = kit::confirmAction(this, ask);
    const bool yes = co_await std::move(confirming);
    if (!self || !yes) co_return;
    auto clearing = m_history->clearAll();
    co_await std::move(clearing);
    if (self) kit::Toast::show(self, t->settingsClearHistoryDone());
}

}  // namespace qo
