#pragma once

// The tunnel editor: creates or changes one saved port forward. The form holds the name, the type
// (dynamic SOCKS5, local -L, remote -R), the saved connection that carries it, the local port and,
// for local and remote forwards, the far host and port (labelled for what they mean in each type).
// Save stores the tunnel through AppState and closes the editor; without a connection, a name or a
// positive local port it does nothing and the form stays as typed. A running tunnel keeps the
// settings it was started with until it is stopped.
//
//   // in the main window's work area (a detail view, back = close):
//   panel->openDetail(new TunnelEditorScreen(app, tunnel, /*embedded*/ true, [panel] { panel->closeDetail(); }));
//   // elsewhere, as a page of its own:
//   pushPage(this, new TunnelEditorScreen(app, std::nullopt, /*embedded*/ false, {}));

#include "models/records/tunnel.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class AppState;

class TunnelEditorScreen : public QWidget {
    Q_OBJECT
public:
    // `onClose` runs after a save and on the back action when embedded; a page closes itself.
    TunnelEditorScreen(AppState &app, std::optional<Tunnel> editing, bool embedded, std::function<void()> onClose,
                       QWidget *parent = nullptr);

    // Checks the form and stores the tunnel; closes the editor when it was stored.
    QCoro::Task<void> save();

    TunnelType type() const { return m_type; }
    QString title() const { return m_title; }
    QPushButton *saveButton() const { return m_save; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *typeBox() const { return m_typeBox; }
    QComboBox *connectionBox() const { return m_connectionBox; }
    QLineEdit *localPortField() const { return m_localPort; }
    QLineEdit *remoteHostField() const { return m_remoteHost; }
    QLineEdit *remotePortField() const { return m_remotePort; }

private:
    void setType(TunnelType type);
    void rebuildConnections();

    AppState &m_app;
    std::optional<Tunnel> m_editing;
    bool m_embedded;
    std::function<void()> m_onClose;
    TunnelType m_type = TunnelType::dynamic;
    std::optional<QString> m_connectionId;
    QString m_title;
    bool m_saving = false;

    QPushButton *m_save = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_typeBox = nullptr;
    QComboBox *m_connectionBox = nullptr;
    QLabel *m_localPortLabel = nullptr;
    QLineEdit *m_localPort = nullptr;
    QWidget *m_hostBox = nullptr;
    QLabel *m_remoteHostLabel = nullptr;
    QLineEdit *m_remoteHost = nullptr;
    QWidget *m_portBox = nullptr;
    QLabel *m_remotePortLabel = nullptr;
    QLineEdit *m_remotePort = nullptr;
    QVBoxLayout *m_farFields = nullptr;
};

}  // namespace qo
