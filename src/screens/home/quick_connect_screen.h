#pragma once

// Quick connect: a short form (host, port, user name, password or stored key, an optional HTTP
// proxy) and a Connect button that opens an SSH session for an unsaved connection through
// AppState::quickConnect. Nothing is stored: no record, no password, no proxy password.
//
//   new QuickConnectScreen(app, {}, /*embedded*/ true, openTerminal, [&] { showActiveSessions(); });
//   new QuickConnectScreen(app, {.host = "h", .port = 2222, .username = "u"}, false, openTerminal); // ssh:// link
//
// `openTerminal` shows the session's terminal: embedded it is opened over the main window and then
// `onConnected` runs; as a page of its own this page is closed first, so the terminal takes its place.
// A session that failed to connect is shown all the same (its terminal holds the reason).

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qo {

class AppState;
class SSHSession;

struct QuickConnectInputs {
    QString host;
    std::optional<qint64> port;
    QString username;
};

class QuickConnectScreen : public QWidget {
    Q_OBJECT
public:
    using OpenTerminal = std::function<void(std::shared_ptr<SSHSession>)>;

    QuickConnectScreen(AppState &app, QuickConnectInputs inputs = {}, bool embedded = true,
                       OpenTerminal openTerminal = {}, std::function<void()> onConnected = {},
                       QWidget *parent = nullptr);

    // The Connect action (also Enter in the password fields); completes when the attempt has ended.
    QCoro::Task<void> connectNow();
    QPushButton *connectButton() const { return m_connect; }

private:
    void rebuildKeys();
    void updateVisibility();
    void setConnecting(bool connecting);

    AppState &m_app;
    bool m_embedded;
    OpenTerminal m_openTerminal;
    std::function<void()> m_onConnected;
    bool m_connecting = false;
    std::optional<QString> m_keyId;

    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_user = nullptr;
    QCheckBox *m_useKey = nullptr;
    QWidget *m_passwordField = nullptr;
    QLineEdit *m_password = nullptr;
    QWidget *m_keyField = nullptr;
    QComboBox *m_keyBox = nullptr;
    QLabel *m_noKeys = nullptr;
    QToolButton *m_proxyToggle = nullptr;
    QWidget *m_proxyBody = nullptr;
    QLineEdit *m_proxyHost = nullptr;
    QLineEdit *m_proxyPort = nullptr;
    QLineEdit *m_proxyUser = nullptr;
    QLineEdit *m_proxyPassword = nullptr;
    QPushButton *m_connect = nullptr;
};

}  // namespace qo
