#pragma once

// Small pieces the connection and key screens share: a labelled form field with its help and error
// lines, a switch row, a titled page frame, finding the page stack a screen lives in, and guarded
// fire-and-forget of a screen's coroutine (nothing may reach Qt's event loop).

#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <utility>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace qo::kit {
class PageStack;
}

namespace qo {

class SSHSession;

// A field with its label above, an optional help line and an error line (hidden until set) below.
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString &label, QWidget *field, const QString &help = {}, QWidget *parent = nullptr);

    QWidget *field() const { return m_field; }
    QLabel *errorLabel() const { return m_error; }
    // Shows the text under the field; an empty text hides the line.
    void setError(const QString &text);
    QString error() const;

private:
    QWidget *m_field;
    QLabel *m_error;
};

// A switch with a title and an optional dimmer subtitle; the check box carries the title as its
// accessible name.
QCheckBox *switchRow(QVBoxLayout *layout, const QString &title, const QString &subtitle = {});

// The text as a whole number (blanks around it allowed); none when it is not one.
std::optional<qint64> wholeNumber(const QString &text);
// The text trimmed; none when that leaves nothing.
std::optional<QString> trimmedOrNone(const QString &text);
// The text as typed; none when it is empty.
std::optional<QString> noneIfEmpty(const QString &text);
// The fixed-pitch font of keys, fingerprints and commands.
QFont monospaceFont();
// A one-line field with a hint.
QLineEdit *formLineEdit(const QString &placeholder = {});
// Sets the label's text colour to the dimmed one of the theme.
void dimLabel(QLabel *label);
// A wrapped plain-text label, dimmed and a tenth smaller: captions and hints under a field.
QLabel *smallDimLabel(const QString &text);

// A frameless scroll area around a column; `column` receives the column's layout.
QScrollArea *scrollingColumn(QVBoxLayout **column, const QMargins &margins = {20, 16, 20, 24}, int spacing = 8);
// Empties the layout; its widgets leave at once and are deleted later (a card's own menu may still run).
void clearLayout(QVBoxLayout *layout);
// The "more" button of a card: an icon button that opens the menu of valued entries (id, label),
// each with the icon of the same index when `iconNames` gives one.
QToolButton *cardMenuButton(const QString &accessibleName, const QList<std::pair<QString, QString>> &entries,
                            QObject *receiver, std::function<void(const QString &entry)> run,
                            const QStringList &iconNames = {});
// The card in a row that tints on hover and offers the same entries as a context menu on a right
// click; the chosen entry's id goes to `run` while `screen` is still there.
QWidget *cardRowWithMenu(QWidget *card, QWidget *screen, const QList<std::pair<QString, QString>> &entries,
                         std::function<void(const QString &entry)> run, const QStringList &iconNames = {});
// The whole file as UTF-8 text; throws std::runtime_error with the reason when it cannot be read or
// is not UTF-8.
QString readUtf8File(const QString &path);

// The HTTP proxy fields of a connection: host; port (digits only, hint 8080) beside the user; the
// hidden password. Added to the layout in that order.
struct ProxyFields {
    QLineEdit *host;
    QLineEdit *port;
    QLineEdit *user;
    QLineEdit *password;
};
ProxyFields addProxyFields(QVBoxLayout *layout);

// A thin horizontal line in the divider colour, between sections.
QFrame *dividerLine(QWidget *parent = nullptr);

// A heading line in semi-bold.
QLabel *sectionLabel(const QString &text, QWidget *parent = nullptr);

// A box with an icon and a wrapped text, tinted by `colour` (warnings, notes).
QWidget *noticeBox(const QString &iconName, const QString &text, const QColor &colour, QWidget *parent = nullptr);

// The page stack that holds the widget, or none.
kit::PageStack *pageStackOf(const QWidget *widget);
// Pushes the page on the stack that holds `from`; without one it opens as a window of its own.
void pushPage(QWidget *from, QWidget *page);
// Closes the page: popped from its stack, or closed when it is a window of its own.
void closePage(QWidget *page);
// Awaits what `save` starts with `saving` set meanwhile (cleared again when it throws, while `page`
// lives); once saved, closes the page: `onClose` for an embedded page, else off the page stack.
QCoro::Task<void> saveThenClose(QWidget *page, bool &saving, std::function<QCoro::Task<void>()> save, bool embedded,
                                std::function<void()> onClose);

// The frame of a screen shown as a page: a title bar (title, free space, the actions) above the body.
QWidget *pageFrame(const QString &title, QWidget *body, const QList<QWidget *> &actions, QWidget *parent = nullptr);

// Runs a screen's coroutine without awaiting it; a failure is logged under the component's name.
void launchGuarded(QCoro::Task<void> task, const QString &component);
// The same for a save: a failure is also shown over the screen ("Couldn't save: " and the reason,
// a full disk for one), so that the user knows the data was not kept. The screen stays as it was.
void launchSave(QCoro::Task<void> task, const QString &component, QWidget *screen);

// A sheet headed `title` with one entry per session (its connection's name, and user@host below),
// each entry named `entryName` for tests; the chosen session, or none when dismissed.
QCoro::Task<std::shared_ptr<SSHSession>> pickSessionSheet(QWidget *context, std::vector<std::shared_ptr<SSHSession>> sessions,
                                                          QString title, QString objectName, QString entryName);

}  // namespace qo
