#pragma once

// Importing the hosts of an OpenSSH client configuration file: the user picks the file, the hosts
// are listed with a tick box each (all ticked), and "Import (n)" saves the ticked ones as new
// connections through AppState. Embedded it is a column with the import button on top; otherwise a
// page titled "Import ~/.ssh/config" with the button in its title bar, closed after an import.

#include "utils/ssh_config/ssh_config_parser.h"

#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace qo {

class AppState;

class SshConfigImportScreen : public QWidget {
    Q_OBJECT
public:
    SshConfigImportScreen(AppState &app, bool embedded, QWidget *parent = nullptr);

    // Picks the file to read; the native open dialog unless a test sets another. Empty: none chosen.
    using FilePicker = std::function<QString(QWidget *context)>;
    static void setFilePicker(FilePicker picker);

    QCoro::Task<void> pickFile();
    QCoro::Task<void> importTicked();

    const QList<ImportableHost> &hosts() const { return m_hosts; }
    const QSet<QString> &ticked() const { return m_ticked; }
    QPushButton *importButton() const { return m_import; }

private:
    void rebuild();
    QWidget *hostList();
    QWidget *emptyState();
    void updateImportButton();

    AppState &m_app;
    bool m_embedded;
    QList<ImportableHost> m_hosts;
    QSet<QString> m_ticked;
    QString m_error;
    bool m_loading = false;
    QPushButton *m_import = nullptr;
    QVBoxLayout *m_body = nullptr;
};

}  // namespace qo
