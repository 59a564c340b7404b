#include "widgets/hoverable_row.h"

#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qo {

HoverableRow::HoverableRow(QWidget *child, std::function<void(QPoint)> onContextMenu, QWidget *parent)
    : QWidget(parent), m_child(child), m_onContextMenu(std::move(onContextMenu)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Right-clicks on the content (labels, transparent parts) count as clicks on the row.
    if (m_onContextMenu) {
        child->installEventFilter(this);
        for (QWidget *inner : child->findChildren<QWidget *>()) inner->installEventFilter(this);
    }
}

void HoverableRow::enterEvent(QEnterEvent *event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void HoverableRow::leaveEvent(QEvent *event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void HoverableRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton && m_onContextMenu) {
        event->accept();
        m_onContextMenu(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

bool HoverableRow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && m_onContextMenu) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            m_onContextMenu(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HoverableRow::paintEvent(QPaintEvent *) {
    if (!m_hovered) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, kit::withAlpha(kit::uiColors().onSurface, 0.04));
}

void HoverableRow::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    update();
}

namespace detail {

QMenu *buildRowMenu(QWidget *context, const QStringList &labels, const QStringList &iconNames,
                    const QList<bool> &enabled) {
    auto *menu = new QMenu(context);
    menu->setObjectName(QStringLiteral("row-context-menu"));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QAction *action = menu->addAction(labels.at(i));
        action->setEnabled(enabled.value(i, true));
        if (!iconNames.value(i).isEmpty()) action->setIcon(kit::icon(iconNames.at(i)));
    }
    return menu;
}

}  // namespace detail

}  // namespace qo
