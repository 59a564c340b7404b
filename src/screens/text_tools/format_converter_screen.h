#pragma once

// The format converter: a JSON, YAML, TOML or XML document pasted or typed, its format detected or
// named, converted at every keystroke to the chosen target, ready to copy. A failure shows why in
// place of the result and leaves the input as typed. Nothing is stored or sent.

#include "utils/tools/format_conv.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

namespace kit {
class ChipRow;
}

class FormatConverterScreen : public QWidget {
    Q_OBJECT
public:
    explicit FormatConverterScreen(QWidget *parent = nullptr);

    QPlainTextEdit *input() const { return m_input; }
    kit::ChipRow *sourceChips() const { return m_source; }
    kit::ChipRow *targetChips() const { return m_target; }
    QCheckBox *indentSwitch() const { return m_indent; }
    // What the result area shows: the converted text, or the failure's text.
    const QString &shown() const { return m_shown; }
    bool failed() const { return m_failed; }
    QCoro::Task<void> paste();

private:
    void rebuild();

    QPlainTextEdit *m_input = nullptr;
    QPushButton *m_clear = nullptr;
    kit::ChipRow *m_source = nullptr;
    kit::ChipRow *m_target = nullptr;
    QLabel *m_detected = nullptr;
    QWidget *m_indentBox = nullptr;
    QCheckBox *m_indent = nullptr;
    QWidget *m_xmlNote = nullptr;
    QVBoxLayout *m_result = nullptr;
    std::optional<Fmt> m_sourceFmt;
    Fmt m_targetFmt = Fmt::json;
    QString m_shown;
    bool m_failed = false;
};

}  // namespace qo
