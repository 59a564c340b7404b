#pragma once

// The connection editor: one scrolling form with every field of a saved connection that a user sets
// and a Save button. Save checks the three required fields (name, host, user name), builds the
// record from the form and hands it to AppState::saveConnection, which keeps the passwords in the
// secret store. The form follows AppState: keys, connections and WireGuard profiles added elsewhere
// show up in its drop-downs while typed text stays.
//
//   auto *editor = new ConnectionEditorScreen(app, connection, /*embedded*/ true, [&] { goToConnections(); });
//   editor->setConnection(std::nullopt);   // the main window's "New connection" while it is shown
//
// Embedded it is the bare form with Save right-aligned above it; otherwise it is a page titled "Edit
// connection" / "New connection" with Save in its title bar, and a save closes the page.

#include "models/records/ssh_connection.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>


class QCheckBox;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStringListModel;
class QVBoxLayout;

namespace qo {

class AppState;
class Clock;
class FormField;

// The label colours a connection can carry, in the order the row shows them (ARGB).
inline constexpr std::array<qint64, 8> kConnectionLabelColours = {0xFFE53935, 0xFFFB8C00, 0xFFFFB300, 0xFF43A047,
                                                                  0xFF00897B, 0xFF1E88E5, 0xFF8E24AA, 0xFFD81B60};

// The group names offered for the typed text: all of them for a blank text, else those that contain
// the trimmed text (ignoring case) without being equal to it.
QStringList groupSuggestions(const QStringList &groups, const QString &text);

// One round choice of the colour row; none is the "no colour" choice.
class ColourSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColourSwatch(std::optional<qint64> colour, QWidget *parent = nullptr);
    std::optional<qint64> colour() const { return m_colour; }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<qint64> m_colour;
};

class ConnectionEditorScreen : public QWidget {
    Q_OBJECT
public:
    ConnectionEditorScreen(AppState &app, std::optional<SSHConnection> connection, bool embedded = true,
                           std::function<void()> onSaved = {}, QWidget *parent = nullptr);
    ~ConnectionEditorScreen() override;

    bool isEditing() const { return m_connection.has_value(); }
    // Starts the form afresh for another connection (or a new one): initial values, no proxy-test
    // outcome, the stored secrets read again.
    void setConnection(std::optional<SSHConnection> connection);
    // The clock of the proxy test's time-out (the system clock unless a test sets one).
    void setClock(Clock *clock) { m_clock = clock; }

    // The Save action; completes once the record is stored (or the form was refused).
    QCoro::Task<void> save();
    // The proxy Test action.
    QCoro::Task<void> testProxy();
    // Completes when the stored secrets of the edited connection have been read into the form.
    QCoro::Task<void> hydrateSecrets();

    std::optional<qint64> colourValue() const { return m_colour; }
    QPushButton *saveButton() const { return m_save; }
    QCompleter *groupCompleter() const { return m_groupCompleter; }
    QStringListModel *groupSuggestionModel() const { return m_groupModel; }

private:
    void build(bool embedded);
    void resetForm();
    void rebuildLists();
    void rebuildKeyChoices();
    void rebuildJumpChoices();
    void rebuildWireguardChoices();
    // "Import new": opens the WireGuard add sheet and chooses the profile it adds.
    void importNewWgProfile();
    void rebuildColours();
    void updateVisibility();
    void updateProxyTestButton();
    void updateGroupSuggestions(bool open);
    bool validate();
    SSHConnection buildRecord() const;
    void openKeyManager();

    AppState &m_app;
    std::optional<SSHConnection> m_connection;
    std::function<void()> m_onSaved;
    bool m_embedded;
    Clock *m_clock = nullptr;
    int m_generation = 0;
    // Whether the stored secrets of the edited connection are in the form. Until they are (still
    // reading, or the read failed) a secret field the user did not edit keeps the stored secret on
    // save: an empty field then means "not loaded", not "delete".
    enum class Secrets { none, loading, loaded, unreadable };
    Secrets m_secrets = Secrets::none;
    bool m_passwordEdited = false;
    bool m_proxyPasswordEdited = false;

    // form state beyond the text fields
    ConnectionProtocol m_protocol = ConnectionProtocol::ssh;
    std::optional<QString> m_keyId;
    std::optional<QString> m_jumpId;
    std::optional<qint64> m_colour;
    std::optional<QString> m_wireguardId;
    QMetaObject::Connection m_wgAddedListener;
    bool m_testing = false;
    std::optional<bool> m_proxyOk;
    QString m_proxyOutcome;

    QPushButton *m_save = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_group = nullptr;
    QCompleter *m_groupCompleter = nullptr;
    QStringListModel *m_groupModel = nullptr;
    QList<ColourSwatch *> m_swatches;
    QComboBox *m_protocolBox = nullptr;
    QWidget *m_telnetWarning = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_user = nullptr;
    QCheckBox *m_useKey = nullptr;
    QWidget *m_passwordField = nullptr;
    QLineEdit *m_password = nullptr;
    QWidget *m_keyField = nullptr;
    QComboBox *m_keyBox = nullptr;
    QWidget *m_noKeys = nullptr;
    QLineEdit *m_keepAlive = nullptr;
    QPlainTextEdit *m_autoCommand = nullptr;
    QCheckBox *m_tmux = nullptr;
    QWidget *m_tmuxSessionField = nullptr;
    QLineEdit *m_tmuxSession = nullptr;
    QCheckBox *m_fleet = nullptr;
    QCheckBox *m_journal = nullptr;
    QComboBox *m_jumpBox = nullptr;
    QLineEdit *m_wifi = nullptr;
    QComboBox *m_wireguardBox = nullptr;
    QLineEdit *m_proxyHost = nullptr;
    QLineEdit *m_proxyPort = nullptr;
    QLineEdit *m_proxyUser = nullptr;
    QLineEdit *m_proxyPassword = nullptr;
    QWidget *m_jumpNote = nullptr;
    QPushButton *m_proxyTest = nullptr;
    QLabel *m_proxyIcon = nullptr;
    QLabel *m_proxyText = nullptr;
    FormField *m_nameField = nullptr;
    FormField *m_hostField = nullptr;
    FormField *m_userField = nullptr;
};

}  // namespace qo
