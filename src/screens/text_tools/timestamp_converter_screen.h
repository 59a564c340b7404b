#pragma once

// The timestamp converter: one point in time typed or pasted (Unix seconds, milliseconds or
// microseconds, told apart by size; seconds with a fraction; an ISO-8601 date) shown as ISO-8601
// in UTC, UTC and local date-times, Unix seconds and milliseconds, time from now, and ISO-8601 in an
// offset chosen from the list. Every value has a copy button. Nothing is stored.
//
//   pushPage(this, new TimestampConverterScreen(selectedText));   // or no text: the current time

#include "utils/tools/timestamp_conv.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace qo {

class Clock;
class FormField;

class TimestampConverterScreen : public QWidget {
    Q_OBJECT
public:
    explicit TimestampConverterScreen(std::optional<QString> initialText = std::nullopt, QWidget *parent = nullptr);
    TimestampConverterScreen(std::optional<QString> initialText, Clock &clock, QWidget *parent = nullptr);

    QLineEdit *input() const { return m_input; }
    QComboBox *zoneChoice() const { return m_zone; }
    const std::optional<TimestampInfo> &info() const { return m_info; }
    // The chosen offset in seconds.
    int chosenOffset() const { return m_offset; }

private:
    void build(const std::optional<QString> &initialText);
    void onEdited();
    void rebuild();
    void addRow(const QString &label, const QString &value, const QString &name, bool prominent = false);

    Clock &m_clock;
    QLineEdit *m_input = nullptr;
    FormField *m_field = nullptr;
    QLabel *m_detected = nullptr;
    QComboBox *m_zone = nullptr;
    QWidget *m_results = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_zoneBox = nullptr;
    QVBoxLayout *m_zoneRow = nullptr;
    std::optional<TimestampInfo> m_info;
    bool m_edited = false;
    int m_offset = 0;
};

}  // namespace qo
