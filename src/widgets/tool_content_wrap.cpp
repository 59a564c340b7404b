#include "widgets/tool_content_wrap.h"

#include "utils/ui/screen_helpers.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace qo {

CappedWidth::CappedWidth(QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void CappedWidth::resizeEvent(QResizeEvent *event) {
    const int surplus = std::max(0, event->size().width() - kCappedContentMaxWidth);
    layout()->setContentsMargins(surplus / 2, 0, surplus - surplus / 2, 0);
    QWidget::resizeEvent(event);
}

ToolContentWrap::ToolContentWrap(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void ToolContentWrap::resizeEvent(QResizeEvent *event) {
    const int side = static_cast<int>(std::floor(toolContentSidePadding(event->size().width())));
    // An odd surplus goes to the right, so the child is exactly 680 wide.
    const int right = side > 0 ? event->size().width() - kToolContentWidth - side : 0;
    layout()->setContentsMargins(side, 0, right, 0);
    QWidget::resizeEvent(event);
}

KeyboardSafeSheet::KeyboardSafeSheet(QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(child);
}

}  // namespace qo
