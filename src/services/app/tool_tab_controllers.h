#pragma once

#ifndef Q_MOC_RUN
// moc cannot read the concepts header it pulls in.
#include "core/observable.h"
#endif

#include "services/db/sqlite_controller.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace qo {

class SshClient;

// The multitail tab's controller: log panes tailed over one session's SSH client. It starts with no
// panes; the multitail screen adds them.
class MultitailController : public QObject {
    Q_OBJECT
public:
    explicit MultitailController(std::shared_ptr<SshClient> client, QObject *parent = nullptr);
    ~MultitailController() override;

    const std::shared_ptr<SshClient> &client() const { return m_client; }
    int paneCount() const { return 0; }
    bool isDisposed() const { return m_disposed; }
    // Closes every pane's tail channel and drops the panes.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<SshClient> m_client;
    bool m_disposed = false;
};

}  // namespace qo
