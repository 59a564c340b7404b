#include "screens/terminal/terminal_split.h"

#include "screens/terminal/terminal_labels.h"
#include "widgets/kit/app_palette.h"
#include "widgets/terminal/terminal_search_bar.h"
#include "widgets/terminal/terminal_view.h"

#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qo {

// --- TerminalPane

TerminalPane::TerminalPane(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("terminal-pane"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
}

void TerminalPane::setView(TerminalView *view, QWidget *park) {
    if (m_view == view) return;
    auto *grid = static_cast<QGridLayout *>(layout());
    if (m_view) {
        m_view->removeEventFilter(this);
        m_view->viewport()->removeEventFilter(this);
        grid->removeWidget(m_view);
        m_view->hide();
        m_view->setParent(park);
    }
    m_view = view;
    if (!view) return;
    grid->addWidget(view, 0, 0);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // Straight to the pane's size: shown at any other size first, the terminal would be resized to
    // it, and a narrower terminal cuts its lines for good.
    view->setGeometry(rect().marginsRemoved(layout()->contentsMargins()));
    view->show();
    if (m_search) m_search->raise();
}

void TerminalPane::setSearchBar(TerminalSearchBar *bar, QWidget *park) {
    if (m_search == bar) return;
    auto *grid = static_cast<QGridLayout *>(layout());
    if (m_search && !bar) {
        grid->removeWidget(m_search);
        m_search->hide();
        m_search->setParent(park);
    }
    m_search = bar;
    if (!bar) return;
    grid->addWidget(bar, 0, 0, Qt::AlignTop);
    bar->show();
    bar->raise();
}

void TerminalPane::setBorder(std::optional<QColor> colour) {
    m_border = colour;
    const int width = colour ? 1 : 0;
    layout()->setContentsMargins(width, width, width, width);
    update();
}

bool TerminalPane::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        if (onPressed) onPressed();
    }
    return QFrame::eventFilter(watched, event);  // the terminal still gets the press
}

void TerminalPane::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    if (!m_border) return;
    QPainter p(this);
    p.setPen(*m_border);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- SplitDivider

SplitDivider::SplitDivider(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("split-divider"));
    setRow(true);
}

void SplitDivider::setRow(bool row) {
    m_row = row;
    setCursor(row ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void SplitDivider::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() == Qt::LeftButton) m_last = event->globalPosition();
}

void SplitDivider::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!m_last) return;
    const QPointF now = event->globalPosition();
    const double delta = m_row ? now.x() - m_last->x() : now.y() - m_last->y();
    m_last = now;
    if (delta != 0 && onDrag) onDrag(delta);
}

void SplitDivider::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    m_last.reset();
}

void SplitDivider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QColor line = kit::withAlpha(palette().color(QPalette::WindowText), 0.25);
    if (m_row) {
        p.fillRect(QRect(width() / 2, 0, 1, height()), line);
    } else {
        p.fillRect(QRect(0, height() / 2, width(), 1), line);
    }
}

// --- SplitArea

SplitArea::SplitArea(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("terminal-area"));
    m_first = new TerminalPane(this);
    m_second = new TerminalPane(this);
    m_second->setObjectName(QStringLiteral("terminal-pane-second"));
    m_divider = new SplitDivider(this);
    m_divider->onDrag = [this](double delta) {
        if (onDrag) onDrag(delta, mainLength());
    };
    m_second->hide();
    m_divider->hide();
}

void SplitArea::setSplit(bool split) {
    if (m_split == split) return;
    m_split = split;
    m_second->setVisible(split);
    m_divider->setVisible(split);
    relayout();
}

void SplitArea::setFraction(double fraction) {
    m_fraction = clampSplitFraction(fraction);
    relayout();
}

bool SplitArea::isRow() const { return shouldUseRowSplit(QSizeF(size())); }

double SplitArea::mainLength() const { return isRow() ? width() : height(); }

void SplitArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SplitArea::relayout() {
    if (!m_split) {
        m_first->setGeometry(rect());
        return;
    }
    const bool row = isRow();
    m_divider->setRow(row);
    const int length = row ? width() : height();
    const int available = std::max(0, length - kSplitDividerThickness);
    const int first = static_cast<int>(std::lround(clampSplitFraction(m_fraction) * available));
    const int second = available - first;
    if (row) {
        m_first->setGeometry(0, 0, first, height());
        m_divider->setGeometry(first, 0, kSplitDividerThickness, height());
        m_second->setGeometry(first + kSplitDividerThickness, 0, second, height());
    } else {
        m_first->setGeometry(0, 0, width(), first);
        m_divider->setGeometry(0, first, width(), kSplitDividerThickness);
        m_second->setGeometry(0, first + kSplitDividerThickness, width(), second);
    }
}

}  // namespace qo
