#pragma once

// The encoders: Base64 (standard or URL-safe) and percent-encoding (one value or a whole URL), each
// way, always over UTF-8, in two tabs. Each tab converts at every keystroke; a result can be copied
// or used as the next input with the direction flipped. Invalid input shows why in place of the
// result; bytes that are not text are counted, never shown. Nothing is stored.

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QVBoxLayout;

namespace qo {

namespace kit {
class ChipRow;
}
class FormField;

class EncodersScreen : public QWidget {
    Q_OBJECT
public:
    explicit EncodersScreen(std::optional<QString> initialText = std::nullopt, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }

    // One tab's controls; the tests drive them.
    struct Tab {
        bool isUrl = false;
        bool decode = false;
        bool urlSafe = false;  // Base64 tab
        bool wholeUrl = false; // URL tab
        kit::ChipRow *direction = nullptr;
        kit::ChipRow *scope = nullptr;
        QLabel *scopeHint = nullptr;
        QCheckBox *urlSafeSwitch = nullptr;
        QWidget *urlSafeBox = nullptr;
        FormField *field = nullptr;
        QPlainTextEdit *input = nullptr;
        QWidget *result = nullptr;
        QVBoxLayout *resultLayout = nullptr;
        QString shown;  // the result text or the error text
        bool error = false;
    };
    Tab &base64Tab() { return m_base64; }
    Tab &urlTab() { return m_url; }

private:
    QWidget *buildTab(Tab &tab, const QString &initial);
    void convert(Tab &tab);
    void setDecode(Tab &tab, bool decode);

    QTabWidget *m_tabs = nullptr;
    Tab m_base64;
    Tab m_url;
};

}  // namespace qo
