#pragma once

// The two faces of a catalogue entry:
//   ToolCard     200 × 132: icon, title on one line, subtitle on up to three; the border takes the
//                accent colour and a soft shadow while the pointer is over it (120 ms).
//   ToolListRow  a compact row: a 20 px icon and the title on one line.
// Both are buttons (Space or Enter open them from the keyboard) named by the tool's title; a click
// runs handleToolTap for the entry.

#include "screens/tools/tool_catalogue.h"
#include "widgets/wrap_layout.h"

#include <QAbstractButton>
#include <QLayout>

class QVariantAnimation;

namespace qo {

class AppState;

class ToolCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 132;

    ToolCard(AppState &app, ToolEntry entry, QWidget *parent = nullptr);
    const ToolEntry &entry() const { return m_entry; }
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    ToolEntry m_entry;
    bool m_hovered = false;
    double m_hoverLevel = 0;
    QVariantAnimation *m_animation;
};

class ToolListRow : public QAbstractButton {
    Q_OBJECT
public:
    ToolListRow(AppState &app, ToolEntry entry, QWidget *parent = nullptr);
    const ToolEntry &entry() const { return m_entry; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ToolEntry m_entry;
    bool m_hovered = false;
};

// Lays its items out left to right, wrapping into rows, with the same gap between items and rows.
class FlowLayout : public WrapLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 12) : WrapLayout(spacing, spacing, parent) {}
};

}  // namespace qo
