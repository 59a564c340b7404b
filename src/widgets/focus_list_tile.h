#pragma once

// A list entry that the keyboard can reach: it takes focus with Tab or the arrow keys of its list,
// runs its activate callback on Enter, Return or Space, and, only when given a secondary callback,
// runs that on Ctrl+Enter (and Meta+Enter). While it holds the focus it shows a 2-px ring in the
// primary colour around its content (rounded 8).

#include <QWidget>

#include <functional>

namespace qo {

class FocusListTile : public QWidget {
    Q_OBJECT
public:
    FocusListTile(QWidget *child, std::function<void()> onActivate, bool autofocus = false,
                  std::function<void()> onSecondaryActivate = {}, QWidget *parent = nullptr);

    bool showsFocusHighlight() const { return m_highlight; }
    bool hasSecondaryActivate() const { return static_cast<bool>(m_onSecondary); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onActivate;
    std::function<void()> m_onSecondary;
    bool m_autofocus;
    bool m_autofocusDone = false;
    bool m_highlight = false;
};

}  // namespace qo
