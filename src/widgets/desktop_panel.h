#pragma once

// The work area of the main window: the toolbar with the section's title and actions above the
// section's screen, and the detail view that an embedded list can open in its place.
//
//   auto *area = new DesktopPanelController(parent);
//   auto *toolbar = new DesktopToolbar;
//   area->setMainContent(column(toolbar, sectionScreen));
//
//   // inside a list screen shown there:
//   if (DesktopPanelController *panel = DesktopPanelController::of(this)) {
//       auto *editor = new DesktopPanelDetailScaffold(title, body, [panel] { panel->closeDetail(); });
//       panel->openDetail(editor);          // replaces toolbar and screen until closeDetail()
//   } else {
//       pageStack->push(new EditorPage);    // not inside the main window: a page of its own
//   }
//
// Closing the detail view brings back the toolbar and the screen exactly as they were (what was
// typed stays); opening another detail view replaces (and deletes) the first.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;
class QStackedLayout;
class QToolButton;

namespace qo {

class AppLocalizations;
enum class DesktopSection;

class DesktopPanelController : public QWidget {
    Q_OBJECT
public:
    explicit DesktopPanelController(QWidget *parent = nullptr);

    // The nearest controller that holds `widget` (directly or deeper), or none outside a work area.
    static DesktopPanelController *of(const QWidget *widget);

    // What shows while no detail view is open; the controller takes ownership.
    void setMainContent(QWidget *content);
    QWidget *mainContent() const { return m_main; }

    // Shows the view in place of the main content, deleting a detail view shown before.
    void openDetail(QWidget *view);
    // Removes (and deletes) the detail view; the main content comes back unchanged.
    void closeDetail();
    QWidget *detail() const { return m_detail; }

Q_SIGNALS:
    void detailChanged(QWidget *detail);

private:
    QStackedLayout *m_stack;
    QWidget *m_main = nullptr;
    QPointer<QWidget> m_detail;
};

// The bar above a section's screen: its title, free space, then its actions as icon buttons with
// their tooltips. 44 high, with a thin line below. Buttons react to the pointer and take no focus;
// every action also has a keyboard path of its own in the window.
class DesktopToolbar : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString iconName;
        QString tooltip;
        std::function<void()> run;
    };

    explicit DesktopToolbar(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setActions(const QList<Action> &actions);
    QList<QToolButton *> actionButtons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    QHBoxLayout *m_row;
    QList<QToolButton *> m_buttons;
};

// The saved-connections section's toolbar actions: quick connect (tooltip "Quick connect  Ctrl+T")
// and New, each selecting its section through `go`.
QList<DesktopToolbar::Action> connectionsToolbarActions(const AppLocalizations &texts,
                                                        const std::function<void(DesktopSection)> &go);

// The frame of a detail view: a header row with a back button, the title (cut with an ellipsis)
// and an optional trailing widget, a line, then the body filling the rest. Escape also goes back.
class DesktopPanelDetailScaffold : public QWidget {
    Q_OBJECT
public:
    DesktopPanelDetailScaffold(const QString &title, QWidget *body, std::function<void()> onBack,
                               QWidget *trailing = nullptr, QWidget *parent = nullptr);

    QToolButton *backButton() const { return m_back; }
    QString title() const;

private:
    QToolButton *m_back;
    QLabel *m_title;
    QString m_fullTitle;
    std::function<void()> m_onBack;
};

}  // namespace qo
