#pragma once

// The remote text editor: one file of the SFTP browser, edited in place.
//
// The browser reads the file (below 1 MiB) and pushes this page with its SFTP client, the path, the
// bytes and `onSaved`. The text opens with "\n" line breaks and the file's detected line ending
// (utils/editor/line_endings.h), highlighted by the language of its name. The file is dirty while
// the text differs from the one it opened with: choosing another line ending alone changes nothing
// until the text changes. Save writes through a temporary file beside the file
// (services/sftp/remote_text_save.h), calls `onSaved` with the byte count, emits finished(true) and
// closes the page; a failure shows its text in the error strip and keeps the text for another try.
// Leaving with unsaved edits asks first; leaving emits finished(false).
//
// A file that was not valid UTF-8 opens with its unreadable bytes as U+FFFD and a warning strip;
// the first save asks before writing them.

#include "utils/editor/editor_languages.h"
#include "utils/editor/line_endings.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QsciScintilla;

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class CodeFindPanelView;
class EditorFindController;
class SftpClient;

class SftpEditorScreen : public QWidget {
    Q_OBJECT
public:
    SftpEditorScreen(SftpClient &sftp, QString remotePath, QByteArray bytes, std::function<void(qint64)> onSaved,
                     QWidget *parent = nullptr);
    ~SftpEditorScreen() override;

    const QString &remotePath() const { return m_path; }
    bool isDirty() const;
    // Dirty and not yet let go by a Discard answer.
    bool holdsUnsavedEdits() const { return m_dirty && !m_leaving; }
    bool isSaving() const { return m_saving; }
    LineEnding lineEnding() const { return m_lineEnding; }
    void setLineEnding(LineEnding ending);
    const std::optional<EditorLanguage> &language() const { return m_language; }
    // The error strip's text; empty while there is none.
    QString errorText() const { return m_error; }

    // Selects the whole line n (from 1; clamped to the text), as Go to line does; none does nothing.
    void goToLine(std::optional<int> lineNumber);
    // Saves as the Save button does.
    QCoro::Task<void> save();
    // Leaves the page as the back action does: at once when clean, after the discard question when
    // dirty.
    void requestClose();
    // For whatever closes the page from outside (the side panel's close button, the tab or the
    // terminal page going): true at once while clean, else the discard question's answer. After a
    // true the page counts as left (finished(false)) and goes without asking again.
    QCoro::Task<bool> confirmLeave();

    QsciScintilla *editor() const { return m_editor; }
    EditorFindController *findController() const { return m_find; }
    CodeFindPanelView *findPanel() const { return m_findPanel; }
    QToolButton *saveButton() const { return m_save; }
    QToolButton *lineEndingButton() const { return m_endingButton; }
    QLabel *statusLeft() const { return m_statusLeft; }
    QLabel *statusRight() const { return m_statusRight; }

Q_SIGNALS:
    // The page is leaving: saved tells whether it left through a save (the browser lists again).
    void finished(bool saved);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void shiftSelectedLines(bool in);
    QCoro::Task<void> askGoToLine();
    QCoro::Task<void> confirmDiscard();
    QCoro::Task<bool> confirmUndecodableSave();
    void leave(bool saved);
    void markLeft();
    void refresh();
    void updateStatus();
    void setError(const QString &text);
    QString saveErrorText(const std::exception &error) const;

    QPointer<SftpClient> m_sftp;
    QString m_path;
    std::function<void(qint64)> m_onSaved;
    // The text and line ending the file opened with; the file is dirty while the editor's text differs.
    SftpEditorState m_state;
    LineEnding m_lineEnding;
    std::optional<EditorLanguage> m_language;
    bool m_saving = false;
    bool m_leaving = false;
    bool m_asking = false;
    bool m_undecodableAccepted = false;
    bool m_dirty = false;
    QString m_error;

    QsciScintilla *m_editor = nullptr;
    EditorFindController *m_find = nullptr;
    CodeFindPanelView *m_findPanel = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_endingButton = nullptr;
    QLabel *m_errorStrip = nullptr;
    QLabel *m_statusLeft = nullptr;
    QLabel *m_statusRight = nullptr;
};

}  // namespace qo
