#include "widgets/kit/page_stack.h"

#include "widgets/kit/icons.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QEvent>

namespace qo::kit {

namespace {

// The page's veto, owned by the page so that it goes with it.
class CanPopHolder final : public QObject {
public:
    CanPopHolder(QObject *page, std::function<bool()> check) : QObject(page), check(std::move(check)) {
        setObjectName(QStringLiteral("qo-kit-can-pop"));
    }
    std::function<bool()> check;
};

CanPopHolder *holderOf(QWidget *page) {
    for (QObject *child : page->children()) {
        if (auto *holder = dynamic_cast<CanPopHolder *>(child)) return holder;
    }
    return nullptr;
}

bool isEscape(const QKeyEvent *event) {
    return event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

QString backText() { return QCoreApplication::translate("QWizard", "Go Back"); }

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent), m_back(new QAction(this)) {
    m_back->setObjectName(QStringLiteral("page-stack-back"));
    m_back->setText(backText());
    m_back->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)});
    m_back->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_back);
    connect(m_back, &QAction::triggered, this, [this] { pop(); });
    updateBack();
}

void PageStack::push(QWidget *page) {
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus(Qt::OtherFocusReason);
    updateBack();
    Q_EMIT topChanged(page);
}

bool PageStack::pop() {
    if (count() <= 1) return false;
    QWidget *page = widget(count() - 1);
    if (const CanPopHolder *holder = holderOf(page); holder && holder->check && !holder->check()) return false;
    removeWidget(page);
    page->hide();
    page->deleteLater();
    setCurrentIndex(count() - 1);
    if (QWidget *now = currentWidget()) now->setFocus(Qt::OtherFocusReason);
    updateBack();
    Q_EMIT topChanged(currentWidget());
    return true;
}

void PageStack::popToRoot() {
    while (count() > 1 && pop()) {
    }
}

void PageStack::setCanPop(QWidget *page, std::function<bool()> canPop) {
    if (CanPopHolder *old = holderOf(page)) delete old;
    new CanPopHolder(page, std::move(canPop));
}

void PageStack::updateBack() { m_back->setEnabled(count() > 1); }

bool PageStack::isNested() const {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<PageStack *>(w)) return true;
    }
    return false;
}

bool PageStack::takesEscape() const { return count() > 1 && isNested(); }

bool PageStack::event(QEvent *event) {
    // A stack inside a page of another (a side panel's pages) goes back itself: both stacks' Escape
    // shortcuts would match, and two matches are ambiguous, so neither would run.
    if (event->type() == QEvent::ShortcutOverride && isEscape(static_cast<QKeyEvent *>(event)) && takesEscape()) {
        event->accept();
        return true;
    }
    return QStackedWidget::event(event);
}

void PageStack::keyPressEvent(QKeyEvent *event) {
    if (isEscape(event) && takesEscape()) {
        pop();
        event->accept();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

PageStack *pageStackOf(const QWidget *widget) {
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<PageStack *>(w)) return stack;
    }
    return nullptr;
}

BackButton::BackButton(QWidget *parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("page-back"));
    setIcon(kit::icon(QStringLiteral("arrow_back")));
    setIconSize(QSize(22, 22));
    setAutoRaise(true);
    setToolTip(backText());
    setAccessibleName(backText());
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this] { goBack(); });
    // Whether there is somewhere to go is known only once the page is placed and shown.
    if (parent) parent->installEventFilter(this);
}

bool BackButton::canGoBack() const {
    if (const PageStack *stack = pageStackOf(this)) {
        const QWidget *top = stack->top();
        return stack->depth() > 1 && top && top != stack->widget(0) && top->isAncestorOf(this);
    }
    // A page shown as a window of its own; the window that is the whole program has no "back".
    const QWidget *own = window();
    return own && own != this && own->parentWidget() != nullptr;
}

bool BackButton::goBack() {
    if (!canGoBack()) return false;
    if (PageStack *stack = pageStackOf(this)) return stack->pop();
    return window()->close();
}

bool BackButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Show) setVisible(canGoBack());
    return QToolButton::eventFilter(watched, event);
}

}  // namespace qo::kit
