#include "widgets/focus_list_tile.h"

#include "widgets/kit/app_palette.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qo {

FocusListTile::FocusListTile(QWidget *child, std::function<void()> onActivate, bool autofocus,
                             std::function<void()> onSecondaryActivate, QWidget *parent)
    : QWidget(parent),
      m_onActivate(std::move(onActivate)),
      m_onSecondary(std::move(onSecondaryActivate)),
      m_autofocus(autofocus) {
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    // Room for the ring, so it never covers the content.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(child);
    child->setFocusPolicy(Qt::NoFocus);
}

void FocusListTile::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && (mods == Qt::ControlModifier || mods == Qt::MetaModifier)) {
        if (m_onSecondary) {
            event->accept();
            m_onSecondary();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    if ((enter || event->key() == Qt::Key_Space) && mods == Qt::NoModifier) {
        event->accept();
        if (m_onActivate) m_onActivate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FocusListTile::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    m_highlight = true;
    update();
}

void FocusListTile::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    m_highlight = false;
    update();
}

void FocusListTile::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_autofocus && !m_autofocusDone) {
        m_autofocusDone = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void FocusListTile::paintEvent(QPaintEvent *) {
    if (!m_highlight) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    painter.setPen(QPen(kit::uiColors().primary, 2));
    painter.drawPath(path);
}

}  // namespace qo
