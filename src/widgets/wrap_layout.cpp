#include "widgets/wrap_layout.h"

#include <QWidget>

#include <algorithm>

namespace qo {

WrapLayout::WrapLayout(int horizontalGap, int verticalGap, QWidget *parent)
    : QLayout(parent), m_hGap(horizontalGap), m_vGap(verticalGap) {
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout() {
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *WrapLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

int WrapLayout::arrange(const QRect &rect, bool measureOnly) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->widget() && item->widget()->isHidden()) continue;
        const QSize hint = item->sizeHint();
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_vGap;
            lineHeight = 0;
        }
        if (!measureOnly) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_hGap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace qo
