#pragma once

// The search bar along the top of a terminal, and the dialog that lists a terminal's web addresses.
//
// Both only read: a hit or an address is listed, copied or opened, never marked in the terminal. The
// bar searches the terminal its source gives when the typing pauses (250 ms), so a full-buffer scan does
// not run on every key; the dialog lists the addresses once, when it opens.

#include "models/records/shell_theme.h"
#include "widgets/terminal/terminal_search.h"

#include <QDialog>
#include <QFrame>
#include <QTimer>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class QUrl;

namespace qo {

class TerminalEmulator;

class TerminalSearchBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 250;
    static constexpr int kMaxListHeight = 180;

    explicit TerminalSearchBar(QWidget *parent = nullptr);

    // The terminal to search when a search runs (the focused session's); null for none.
    void setTerminalSource(std::function<TerminalEmulator *()> source) { m_source = std::move(source); }
    void setTheme(const ShellTheme &theme);

    // Shows the bar and focuses its field, or hides it and forgets the query and the hits.
    void toggle();
    void closeSearch();
    bool isOpen() const { return m_open; }

    const std::vector<SearchHit> &hits() const { return m_hits; }
    int currentIndex() const { return m_index; }
    // Moves the selected hit by +1 or -1, wrapping at both ends.
    void step(int delta);
    // Runs a pending search now instead of at the end of the pause.
    void flushSearch();

Q_SIGNALS:
    // A short message for the window to show for `milliseconds`.
    void message(const QString &text, int milliseconds);
    void openChanged(bool open);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onTextChanged();
    void runSearch();
    void refresh();
    void copyHit(int index);

    std::function<TerminalEmulator *()> m_source;
    bool m_open = false;
    std::vector<SearchHit> m_hits;
    int m_index = 0;
    QTimer m_debounce;
    QLineEdit *m_field = nullptr;
    QLabel *m_counter = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_close = nullptr;
    QListWidget *m_list = nullptr;
};

class UrlListDialog : public QDialog {
    Q_OBJECT
public:
    UrlListDialog(const QStringList &addresses, const ShellTheme &theme, QWidget *parent = nullptr);

    // How an address is opened; the desktop's default browser unless replaced. False on failure.
    void setOpener(std::function<bool(const QUrl &)> opener) { m_opener = std::move(opener); }

    void openAddress(const QString &address);
    void copyAddress(const QString &address);

Q_SIGNALS:
    void message(const QString &text, int milliseconds);

private:
    std::function<bool(const QUrl &)> m_opener;
};

}  // namespace qo
