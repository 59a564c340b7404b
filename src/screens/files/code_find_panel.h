#pragma once

// Find and replace in the remote text editor.
//
// EditorFindController does the finding over a QsciScintilla: it is closed, or open in find or
// replace mode with its options (case-sensitive, regular expression), the list of matches of the
// find text and the current one. Changing the query, an option or the text finds again; next and
// previous move the selection from match to match, wrapping at the ends.
//
// CodeFindPanelView shows the controller over the editor's top right corner and decides nothing
// itself: the find field with its "Aa" and ".*" toggles, the result ("none" or "3/17"), previous,
// next and close; in replace mode a second row with the replace field, replace and replace all.
// Its height is 0 while closed, 36 in find mode and 72 in replace mode, and the text below it moves
// down by that much.

#include <QObject>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QsciScintilla;
class QToolButton;

namespace qo {

class EditorFindController : public QObject {
    Q_OBJECT
public:
    explicit EditorFindController(QsciScintilla *editor, QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    bool isReplaceMode() const { return m_replaceMode; }
    bool caseSensitive() const { return m_caseSensitive; }
    bool regularExpression() const { return m_regex; }
    const QString &query() const { return m_query; }
    // The number of matches, and the current one from 0 (-1: none).
    int matchCount() const { return int(m_matches.size()); }
    int currentMatch() const { return m_current; }
    bool hasResult() const { return m_current >= 0; }
    // "none" without a result, else "3/17".
    QString resultText() const;

    void open(bool replaceMode);
    void close();
    void setQuery(const QString &query);
    void toggleCaseSensitive();
    void toggleRegularExpression();
    void next();
    void previous();
    // Replaces the current match, then moves to the next one.
    void replaceCurrent(const QString &replacement);
    // Replaces every match in one undo step.
    void replaceAll(const QString &replacement);

Q_SIGNALS:
    void changed();

private:
    struct Match {
        // Byte positions in the editor's UTF-8 text.
        int start;
        int end;
    };
    void search();
    void select();
    QString replacementFor(const QString &matched, const QString &replacement) const;

    QsciScintilla *m_editor;
    bool m_open = false;
    bool m_replaceMode = false;
    bool m_caseSensitive = false;
    bool m_regex = false;
    bool m_replacing = false;
    QString m_query;
    std::vector<Match> m_matches;
    int m_current = -1;
};

class CodeFindPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kRowHeight = 36;

    explicit CodeFindPanelView(EditorFindController &controller, QWidget *parent = nullptr);

    // 0 while find is closed, 36 in find mode, 72 in replace mode.
    int preferredHeight() const;

    QLineEdit *findField() const { return m_find; }
    QLineEdit *replaceField() const { return m_replace; }
    QLabel *resultLabel() const { return m_result; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *closeButton() const { return m_close; }
    QToolButton *replaceButton() const { return m_replaceOne; }
    QToolButton *replaceAllButton() const { return m_replaceAll; }

private:
    void refresh();

    EditorFindController &m_controller;
    QWidget *m_replaceRow;
    QLineEdit *m_find;
    QLineEdit *m_replace;
    QToolButton *m_case;
    QToolButton *m_regex;
    QLabel *m_result;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_close;
    QToolButton *m_replaceOne;
    QToolButton *m_replaceAll;
};

}  // namespace qo
