#pragma once

// The cron tool, two tabs:
//   Explain  paste a cron line (or an @shortcut) and read it in words, with the field table, the
//            warning when day of month and day of week are both set, and seven examples to try;
//   Build    pick a schedule (every few minutes, hourly, daily, days of the week, day of the
//            month) or type the five fields, and copy the resulting line.
// All of it is worked out by Crontab and describeCron; nothing is kept after the page closes.

#include "utils/tools/crontab.h"

#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace qo {

class FormField;

namespace kit {
class ChipRow;
}

class CrontabScreen : public QWidget {
    Q_OBJECT
public:
    explicit CrontabScreen(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }

    // Explain tab.
    QLineEdit *input() const { return m_input; }
    const std::optional<CronExplanation> &explanation() const { return m_explanation; }
    QString inputError() const;
    QString sentence() const;
    QString equivalentText() const;
    bool warningShown() const;
    bool fieldTableShown() const;
    // The value list of one field as the table shows it.
    QString fieldValues(CronField field) const;
    QList<QToolButton *> examples() const { return m_examples; }

    // Build tab.
    QComboBox *presetChoice() const { return m_preset; }
    QComboBox *stepChoice() const { return m_step; }
    QComboBox *minuteChoice() const { return m_minute; }
    QComboBox *hourChoice() const { return m_hour; }
    QComboBox *dayChoice() const { return m_day; }
    kit::ChipRow *weekdayChips() const { return m_weekdays; }
    QLineEdit *typedField(CronField field) const;
    QString typedFieldError(CronField field) const;
    // The line shown, none while there is none.
    std::optional<QString> builtLine() const { return m_line; }
    QString builtSentence() const;
    bool pickDayShown() const;
    bool buildWarningShown() const;
    QToolButton *copyLineButton() const { return m_copyLine; }

private:
    QWidget *buildExplainTab();
    QWidget *buildBuildTab();
    void explain();
    void updateBuild();

    QTabWidget *m_tabs;
    // Explain.
    QLineEdit *m_input;
    FormField *m_inputField;
    bool m_edited = false;
    std::optional<CronExplanation> m_explanation;
    QWidget *m_resultCard;
    QLabel *m_sentence;
    QLabel *m_equivalent;
    QWidget *m_warning;
    QWidget *m_table;
    QList<QLabel *> m_tableValues;
    QList<QToolButton *> m_examples;
    // Build.
    QComboBox *m_preset;
    QWidget *m_stepRow;
    QComboBox *m_step;
    QWidget *m_minuteRow;
    QWidget *m_dayRow;
    QWidget *m_daysRow;
    QWidget *m_timeRow;
    QComboBox *m_minute;
    QComboBox *m_hour;
    QComboBox *m_timeMinute;
    QComboBox *m_day;
    kit::ChipRow *m_weekdays;
    QWidget *m_typedBox;
    QList<QLineEdit *> m_typed;
    QList<FormField *> m_typedFields;
    QLabel *m_pickDay;
    QWidget *m_lineCard;
    QLabel *m_lineText;
    QLabel *m_lineSentence;
    QToolButton *m_copyLine;
    QWidget *m_buildWarning;
    std::optional<QString> m_line;
    int m_stepValue = 5;
    int m_hourValue = 0;
    int m_minuteValue = 0;
    int m_dayValue = 1;
};

}  // namespace qo
