#pragma once

// A layout that places its items left to right and wraps to a new line when the width runs out,
// with fixed gaps between items and between lines (per-core cells, fleet cards, tool cards, filter
// chips). Hidden widgets take no place.

#include <QLayout>
#include <QList>

namespace qo {

class WrapLayout : public QLayout {
public:
    WrapLayout(int horizontalGap, int verticalGap, QWidget *parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), true); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool measureOnly) const;

    QList<QLayoutItem *> m_items;
    int m_hGap;
    int m_vGap;
};

}  // namespace qo
