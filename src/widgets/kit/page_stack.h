#pragma once

// The window's stack of pages: the home view at the bottom, each page the user opens pushed above
// it. Only the top page is shown. Going back (the back action, Escape while focus is inside the
// stack, or pop()) removes the top page and deletes it; the bottom page is never popped. A stack
// inside a page of another one takes Escape for itself while it has a page to go back from, so Escape
// closes the innermost page only.
//
//   auto *stack = new kit::PageStack(window);
//   stack->push(home);                  // the first page is the root
//   stack->push(new TerminalScreen);    // shown at once
//   QPointer<QWidget> page = ...;       // "while the page is still shown" = the pointer is set
//
// A page may veto going back (unsaved changes) by returning false from the callback given to
// setCanPop().

#include <QStackedWidget>
#include <QToolButton>

#include <functional>

class QAction;

namespace qo::kit {

// What every "back" control of the window says: the toolkit's own text, in the language of its
// loaded translations.
QString backText();

class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    // Adds the page on top, takes ownership and shows it.
    void push(QWidget *page);
    // Removes and deletes the top page unless it is the root, or a page refuses; true when one went.
    bool pop();
    // Pops every page above the root.
    void popToRoot();

    int depth() const { return count(); }
    QWidget *top() const { return currentWidget(); }

    // Asked before a page leaves through pop(); false keeps it.
    void setCanPop(QWidget *page, std::function<bool()> canPop);

    // "Back" with Escape (and the platform's back key); enabled while a page lies above the root.
    QAction *backAction() const { return m_back; }

Q_SIGNALS:
    // After a push or pop, with the page now on top.
    void topChanged(QWidget *page);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateBack();
    // Inside a page of another stack.
    bool isNested() const;
    // Escape goes back here and no further out: nested, with a page above the root.
    bool takesEscape() const;

    QAction *m_back;
};

// The back control at the start of a page's title bar: an arrow that leaves the page as Escape does
// (its stack pops it, or its own window closes). It shows only while there is somewhere to go back
// to: the page lies above the bottom of a stack, or is a window of its own.
//
//   row->addWidget(new kit::BackButton(bar));   // first in the title bar
class BackButton : public QToolButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget *parent);

    // Whether the page that holds the button can be left from here.
    bool canGoBack() const;
    // Leaves the page; false when there is nowhere to go.
    bool goBack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The stack that holds the widget, or none.
PageStack *pageStackOf(const QWidget *widget);

}  // namespace qo::kit
