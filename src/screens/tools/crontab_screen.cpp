#include "screens/tools/crontab_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/tools/tool_screen_parts.h"
#include "utils/tools/cron_describe.h"
#include "utils/tools/tool_errors.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("crontab");
constexpr CronField kFields[] = {CronField::minute, CronField::hour, CronField::dayOfMonth, CronField::month,
                                 CronField::weekday};
constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 30};
// Monday first, Sunday last.
constexpr int kChipDays[] = {1, 2, 3, 4, 5, 6, 0};

void setColour(QLabel *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QLabel *monoLabel(const QString &objectName) {
    auto *label = kit::plainLabel();
    label->setObjectName(objectName);
    label->setFont(monospaceFont());
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget *scrolling(QWidget *column) {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new ToolContentWrap(column));
    return scroll;
}

QWidget *card(QVBoxLayout **inner, const QString &objectName) {
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    frame->setFrameShape(QFrame::StyledPanel);
    *inner = new QVBoxLayout(frame);
    (*inner)->setContentsMargins(14, 12, 14, 12);
    return frame;
}

QWidget *domDowWarning() {
    const kit::UiColors &c = kit::uiColors();
    auto *box = noticeBox(QStringLiteral("warning"), AppLocalizations::of()->cronDomDowWarning(), c.error);
    box->setObjectName(QStringLiteral("cron-warning"));
    return box;
}

bool bothDaysSet(const CronExplanation &e) { return !e.dayOfMonth->as<CronAll>() && !e.weekday->as<CronAll>(); }

QString fieldLabel(const AppLocalizations &t, CronField field) {
    switch (field) {
        case CronField::minute:
            return t.crontabFieldMinute();
        case CronField::hour:
            return t.crontabFieldHour();
        case CronField::dayOfMonth:
            return t.crontabFieldDayOfMonth();
        case CronField::month:
            return t.crontabFieldMonth();
        case CronField::weekday:
            return t.crontabFieldWeekday();
    }
    return {};
}

QString fieldHelp(const AppLocalizations &t, CronField field) {
    switch (field) {
        case CronField::minute:
            return QStringLiteral("0–59 · ") + t.crontabFieldSyntaxHint();
        case CronField::hour:
            return QStringLiteral("0–23 · ") + t.crontabFieldSyntaxHint();
        case CronField::dayOfMonth:
            return QStringLiteral("1–31 · ") + t.crontabFieldSyntaxHint();
        case CronField::month:
            return QStringLiteral("1–12 · ") + t.crontabNamesMonth();
        case CronField::weekday:
            return QStringLiteral("0–7 · ") + t.crontabNamesWeekday();
    }
    return {};
}

// A labelled row of drop-downs: a small bold dimmed label above them.
QWidget *selectorRow(const QString &label, const QList<QComboBox *> &boxes) {
    auto *row = new QWidget;
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    auto *title = kit::plainLabel(label);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setBold(true);
    title->setFont(f);
    dimLabel(title);
    column->addWidget(title);
    auto *line = new QHBoxLayout;
    for (QComboBox *box : boxes) {
        box->setAccessibleName(label);
        line->addWidget(box);
    }
    line->addStretch(1);
    column->addLayout(line);
    return row;
}

QComboBox *numberBox(int from, int to, bool twoDigits) {
    auto *box = new QComboBox;
    for (int v = from; v <= to; ++v)
        box->addItem(twoDigits ? QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')) : QString::number(v), v);
    return box;
}

bool validTyped(const QString &text, CronField field) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    try {
        Crontab::parseField(trimmed, field);
        return true;
    } catch (const ToolFormatError &) {
        return false;
    }
}

}  // namespace

CrontabScreen::CrontabScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("crontab-screen"));
    const auto t = AppLocalizations::of();
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("crontab-tabs"));
    m_tabs->addTab(buildExplainTab(), t->crontabTabExplain());
    m_tabs->addTab(buildBuildTab(), t->crontabTabBuild());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolCrontabTitle(), m_tabs, {}));
    explain();
    updateBuild();
}

// ---- Explain ----

QWidget *CrontabScreen::buildExplainTab() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(12);

    m_input = new QLineEdit(QStringLiteral("*/5 2 * * 1-5"));
    m_input->setObjectName(QStringLiteral("crontab-input"));
    m_input->setFont(monospaceFont());
    m_input->setAccessibleName(t->crontabInputLabel());
    m_inputField = new FormField(t->crontabInputLabel(), m_input, t->crontabInputHint());
    layout->addWidget(m_inputField);
    connect(m_input, &QLineEdit::textChanged, this, [this] {
        guardedRun(kComponent, "explain", [&] {
            m_edited = true;
            explain();
        });
    });

    QVBoxLayout *inner = nullptr;
    m_resultCard = card(&inner, QStringLiteral("crontab-sentence-card"));
    m_sentence = kit::plainLabel();
    m_sentence->setObjectName(QStringLiteral("crontab-sentence"));
    m_sentence->setWordWrap(true);
    setColour(m_sentence, c.primary);
    QFont f = m_sentence->font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    f.setWeight(QFont::Medium);
    m_sentence->setFont(f);
    inner->addWidget(m_sentence);
    m_equivalent = kit::plainLabel();
    m_equivalent->setObjectName(QStringLiteral("crontab-equivalent"));
    dimLabel(m_equivalent);
    inner->addWidget(m_equivalent);
    layout->addWidget(m_resultCard);
    m_warning = domDowWarning();
    layout->addWidget(m_warning);

    m_table = new QWidget;
    m_table->setObjectName(QStringLiteral("crontab-field-table"));
    auto *grid = new QGridLayout(m_table);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    for (CronField field : kFields) {
        auto *label = kit::plainLabel(fieldLabel(*t, field));
        dimLabel(label);
        grid->addWidget(label, row, 0);
        QLabel *values = monoLabel(QStringLiteral("crontab-values"));
        grid->addWidget(values, row, 1);
        grid->setColumnStretch(1, 1);
        m_tableValues << values;
        ++row;
    }
    layout->addWidget(m_table);

    layout->addWidget(sectionLabel(t->crontabExamples()));
    auto *examples = new QWidget;
    auto *flow = new QGridLayout(examples);
    flow->setContentsMargins(0, 0, 0, 0);
    const QStringList lines{"*/5 * * * *", "0 * * * *", "30 3 * * *", "0 9-17 * * 1-5",
                            "15 2 1 * *",  "@daily",    "@reboot"};
    for (int i = 0; i < lines.size(); ++i) {
        auto *chip = new QToolButton;
        chip->setObjectName(QStringLiteral("crontab-example"));
        chip->setText(lines[i]);
        chip->setAccessibleName(lines[i]);
        chip->setFont(monospaceFont());
        flow->addWidget(chip, i / 4, i % 4);
        connect(chip, &QToolButton::clicked, this, [this, line = lines[i]] { m_input->setText(line); });
        m_examples << chip;
    }
    layout->addWidget(examples);
    layout->addStretch(1);
    return scrolling(column);
}

void CrontabScreen::explain() {
    const auto t = AppLocalizations::of();
    m_explanation = Crontab::tryExplain(m_input->text());
    m_inputField->setError(!m_explanation && m_edited ? t->crontabInvalid() : QString());
    m_resultCard->setVisible(m_explanation.has_value());
    m_warning->setVisible(m_explanation && bothDaysSet(*m_explanation));
    const bool table = m_explanation && m_explanation->shortcut != CronShortcut::reboot;
    m_table->setVisible(table);
    if (!m_explanation) return;
    m_sentence->setText(describeCron(*t, *m_explanation));
    const std::optional<QString> equivalent = m_explanation->equivalentExpression();
    m_equivalent->setVisible(equivalent.has_value());
    m_equivalent->setText(equivalent ? t->crontabEquivalent(*equivalent) : QString());
    for (int i = 0; i < 5; ++i) {
        const CronPart &part = *m_explanation->part(kFields[i]);
        m_tableValues[i]->setText(
            kFields[i] == CronField::weekday
                ? Crontab::renderValues(part, [&t](int d) -> std::optional<QString> { return cronWeekdayName(*t, d); })
                : Crontab::renderValues(part));
    }
}

QString CrontabScreen::inputError() const { return m_inputField->error(); }
QString CrontabScreen::sentence() const { return m_resultCard->isVisibleTo(this) ? m_sentence->text() : QString(); }
QString CrontabScreen::equivalentText() const {
    return m_resultCard->isVisibleTo(this) && m_equivalent->isVisibleTo(this) ? m_equivalent->text() : QString();
}
bool CrontabScreen::warningShown() const { return m_warning->isVisibleTo(this); }
bool CrontabScreen::fieldTableShown() const { return m_table->isVisibleTo(this); }
QString CrontabScreen::fieldValues(CronField field) const { return m_tableValues[static_cast<int>(field)]->text(); }

// ---- Build ----

QWidget *CrontabScreen::buildBuildTab() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(12);

    m_preset = new QComboBox;
    m_preset->setObjectName(QStringLiteral("cron-preset"));
    const std::pair<CronPreset, QString> presets[] = {
        {CronPreset::minutes, t->cronPresetMinutes()}, {CronPreset::hourly, t->cronPresetHourly()},
        {CronPreset::daily, t->cronPresetDaily()},     {CronPreset::weekly, t->cronPresetWeekly()},
        {CronPreset::monthly, t->cronPresetMonthly()}, {CronPreset::custom, t->cronPresetCustom()},
    };
    for (const auto &[preset, label] : presets) m_preset->addItem(label, static_cast<int>(preset));
    layout->addWidget(selectorRow(t->cronBuildPresetLabel(), {m_preset}));

    m_step = new QComboBox;
    for (int step : kSteps) m_step->addItem(step == 1 ? t->cronEveryMinute() : t->cronEveryNMinutes(step), step);
    m_step->setCurrentIndex(m_step->findData(m_stepValue));
    m_stepRow = selectorRow(t->cronPresetMinutes(), {m_step});
    layout->addWidget(m_stepRow);
    m_minute = numberBox(0, 59, true);
    m_minuteRow = selectorRow(t->crontabFieldMinute(), {m_minute});
    layout->addWidget(m_minuteRow);

    m_weekdays = new kit::ChipRow(kit::ChipRow::Mode::multiple);
    m_weekdays->setObjectName(QStringLiteral("cron-weekdays"));
    for (int day : kChipDays) m_weekdays->addChip(QString::number(day), cronWeekdayName(*t, day));
    m_daysRow = new QWidget;
    {
        auto *daysColumn = new QVBoxLayout(m_daysRow);
        daysColumn->setContentsMargins(0, 0, 0, 0);
        auto *title = kit::plainLabel(t->cronPresetDays());
        dimLabel(title);
        daysColumn->addWidget(title);
        daysColumn->addWidget(m_weekdays);
    }
    layout->addWidget(m_daysRow);
    m_day = numberBox(1, 31, false);
    m_dayRow = selectorRow(t->crontabFieldDayOfMonth(), {m_day});
    layout->addWidget(m_dayRow);
    m_hour = numberBox(0, 23, true);
    m_timeMinute = numberBox(0, 59, true);
    m_timeRow = selectorRow(t->cronPresetTime(), {m_hour, m_timeMinute});
    layout->addWidget(m_timeRow);

    m_typedBox = new QWidget;
    auto *typed = new QVBoxLayout(m_typedBox);
    typed->setContentsMargins(0, 0, 0, 0);
    for (CronField field : kFields) {
        auto *edit = new QLineEdit(QStringLiteral("*"));
        edit->setFont(monospaceFont());
        edit->setAccessibleName(fieldLabel(*t, field));
        auto *form = new FormField(fieldLabel(*t, field), edit, fieldHelp(*t, field));
        typed->addWidget(form);
        m_typed << edit;
        m_typedFields << form;
        connect(edit, &QLineEdit::textChanged, this,
                [this] { guardedRun(kComponent, "typed", [&] { updateBuild(); }); });
    }
    layout->addWidget(m_typedBox);

    m_pickDay = kit::plainLabel(t->cronPresetPickDay());
    m_pickDay->setObjectName(QStringLiteral("cron-pick-day"));
    setColour(m_pickDay, c.error);
    layout->addWidget(m_pickDay);

    QVBoxLayout *inner = nullptr;
    m_lineCard = card(&inner, QStringLiteral("cron-line-card"));
    auto *head = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    auto *resultLabel = kit::plainLabel(t->crontabResultLabel());
    dimLabel(resultLabel);
    texts->addWidget(resultLabel);
    m_lineText = monoLabel(QStringLiteral("cron-line"));
    QFont bold = m_lineText->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_lineText->setFont(bold);
    setColour(m_lineText, c.primary);
    texts->addWidget(m_lineText);
    m_lineSentence = kit::plainLabel();
    m_lineSentence->setObjectName(QStringLiteral("cron-line-sentence"));
    m_lineSentence->setWordWrap(true);
    texts->addWidget(m_lineSentence);
    head->addLayout(texts, 1);
    m_copyLine = copyButton(t->crontabCopy());
    m_copyLine->setObjectName(QStringLiteral("cron-copy"));
    head->addWidget(m_copyLine, 0, Qt::AlignTop);
    inner->addLayout(head);
    layout->addWidget(m_lineCard);
    m_buildWarning = domDowWarning();
    layout->addWidget(m_buildWarning);
    layout->addStretch(1);

    const auto changed = [this] { guardedRun(kComponent, "build", [&] { updateBuild(); }); };
    connect(m_preset, &QComboBox::currentIndexChanged, this, changed);
    // A drop-down keeps its chosen number in `value`, then the line is built again.
    const auto keepValue = [this, changed](QComboBox *box, int &value) {
        connect(box, &QComboBox::currentIndexChanged, this, [box, &value, changed] {
            value = box->currentData().toInt();
            changed();
        });
    };
    keepValue(m_step, m_stepValue);
    // The minute is one value behind both its drop-downs.
    keepValue(m_minute, m_minuteValue);
    keepValue(m_timeMinute, m_minuteValue);
    keepValue(m_hour, m_hourValue);
    keepValue(m_day, m_dayValue);
    connect(m_weekdays, &kit::ChipRow::changed, this, changed);
    connect(m_copyLine, &QToolButton::clicked, this, [this] {
        if (m_line) copyWithConfirmation(this, *m_line, AppLocalizations::of()->crontabCopied(*m_line));
    });
    return scrolling(column);
}

void CrontabScreen::updateBuild() {
    const auto t = AppLocalizations::of();
    const auto preset = static_cast<CronPreset>(m_preset->currentData().toInt());
    // Both minute drop-downs show the one minute.
    for (QComboBox *box : {m_minute, m_timeMinute}) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(box->findData(m_minuteValue));
    }
    m_stepRow->setVisible(preset == CronPreset::minutes);
    m_minuteRow->setVisible(preset == CronPreset::hourly);
    m_daysRow->setVisible(preset == CronPreset::weekly);
    m_dayRow->setVisible(preset == CronPreset::monthly);
    m_timeRow->setVisible(preset == CronPreset::daily || preset == CronPreset::weekly || preset == CronPreset::monthly);
    m_typedBox->setVisible(preset == CronPreset::custom);

    QList<int> days;
    for (const QString &id : m_weekdays->checkedIds()) days << id.toInt();
    m_pickDay->setVisible(preset == CronPreset::weekly && days.isEmpty());

    if (preset == CronPreset::custom) {
        for (int i = 0; i < 5; ++i) {
            m_typedFields[i]->setError(validTyped(m_typed[i]->text(), kFields[i]) ? QString()
                                                                                  : t->crontabFieldInvalid());
        }
        m_line = Crontab::tryBuild(
            {m_typed[0]->text(), m_typed[1]->text(), m_typed[2]->text(), m_typed[3]->text(), m_typed[4]->text()});
    } else {
        m_line = Crontab::tryFromPreset({preset, m_minuteValue, m_hourValue, m_dayValue, m_stepValue, days});
    }
    m_lineCard->setVisible(m_line.has_value());
    const std::optional<CronExplanation> e = m_line ? Crontab::tryExplain(*m_line) : std::nullopt;
    m_buildWarning->setVisible(e && bothDaysSet(*e));
    if (!m_line) return;
    m_lineText->setText(*m_line);
    m_lineSentence->setVisible(e.has_value());
    m_lineSentence->setText(e ? describeCron(*t, *e) : QString());
}

QLineEdit *CrontabScreen::typedField(CronField field) const { return m_typed[static_cast<int>(field)]; }
QString CrontabScreen::typedFieldError(CronField field) const {
    return m_typedFields[static_cast<int>(field)]->error();
}
QString CrontabScreen::builtSentence() const { return m_lineSentence->text(); }
bool CrontabScreen::pickDayShown() const { return m_pickDay->isVisibleTo(this); }
bool CrontabScreen::buildWarningShown() const { return m_buildWarning->isVisibleTo(this); }

}  // namespace qo
