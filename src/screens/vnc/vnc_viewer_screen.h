#pragma once

// The VNC viewer tool. It opens on a form (host, port, optional password, Connect); Connect with a
// host and a port from 1 to 65535 replaces the form with the remote desktop, drawn by a
// RemoteFrameBufferWidget inside a zoomable, scrollable area on black. The title bar then carries
// the keyboard toggle (keys and clipboard go to the server only while it is on) and Disconnect.
//
//   auto *screen = new VncViewerScreen(&appState->journal());   // or nullptr: no journal entries
//   pageStack->push(screen);
//
// Every Connect starts a new view, and so a new worker and connection; Disconnect, a failure of the
// connection or leaving the screen removes the view, which closes the connection. A failure brings
// the form back with what was typed and the failure's text under it. A connection that shows its
// first screen update is recorded once in the journal (kind vncOpen, "host:port"). The screen
// stores nothing itself.
//
// Keys reach the server through the view's own key handling (VncKeyboardSender): named keys by
// their keysym, other keys by their label or, failing that, by their typed character; a key-up
// releases exactly what its key-down sent, and repeats are not sent. While keys go to the server the
// window's shortcuts wait; with the toggle off (or before the first update), keys go on to the window.

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace qo {

class DesktopToolbar;
class JournalRecorder;
class RemoteFrameBufferWidget;

// The port as the form reads it: decimal digits with an optional sign, or hexadecimal digits after
// "0x"; none when the text is not such a number (an empty text too).
std::optional<qint64> parseVncPortText(const QString &text);

class VncViewerScreen : public QWidget {
    Q_OBJECT
public:
    // journal: where connections that showed their first update are recorded; nullptr records nothing.
    explicit VncViewerScreen(JournalRecorder *journal = nullptr, QWidget *parent = nullptr);
    ~VncViewerScreen() override;

    // Reads the form and, when host and port are valid, switches to the viewer; otherwise shows why
    // under the form. The Connect button and Enter in a field run this.
    void connectToServer();
    // Back to the form without an error; the view goes and its connection with it.
    void disconnectFromServer();
    // The keyboard toggle of the title bar; turning it on gives the viewer the keyboard focus.
    void setKeyboardCapture(bool on);

    bool isViewing() const { return m_viewing; }
    std::optional<QString> errorText() const { return m_errorText; }
    bool keyboardCapture() const { return m_capture; }
    // True once the view has shown its first update: keys can go to the server.
    bool keyboardReady() const { return m_keyboardReady; }
    QString title() const;
    // The view of the current connection; none on the form.
    RemoteFrameBufferWidget *view() const { return m_view; }

    // Host, port and password of the current (or last) viewer.
    QString host() const { return m_host; }
    int port() const { return m_port; }
    std::optional<QString> password() const { return m_password; }

Q_SIGNALS:
    // The form or the viewer was brought up.
    void viewingChanged(bool viewing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildForm();
    void showForm(std::optional<QString> error, bool fromViewSignal = false);
    void showViewer();
    void removeView(bool fromViewSignal);
    void onError(const QString &text);
    void onInputChannelReady();
    void journalConnected();
    void refreshToolbar();
    void applyColours();

    JournalRecorder *m_journal;

    DesktopToolbar *m_toolbar = nullptr;
    QToolButton *m_captureButton = nullptr;
    QToolButton *m_disconnectButton = nullptr;
    QStackedWidget *m_pages = nullptr;
    QScrollArea *m_formPage = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_hostField = nullptr;
    QLineEdit *m_portField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QPushButton *m_connectButton = nullptr;
    QWidget *m_errorPanel = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_infoIcon = nullptr;
    QWidget *m_infoPanel = nullptr;
    QScrollArea *m_viewerArea = nullptr;
    RemoteFrameBufferWidget *m_view = nullptr;

    bool m_viewing = false;
    std::optional<QString> m_errorText;
    QString m_host;
    int m_port = 5900;
    std::optional<QString> m_password;
    bool m_keyboardReady = false;
    bool m_capture = false;
};

}  // namespace qo
