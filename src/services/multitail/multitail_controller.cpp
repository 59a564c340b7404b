#include "services/multitail/multitail_controller.h"

namespace qo {

MultitailController::MultitailController(std::shared_ptr<SshClient> client, Clock &clock, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_clock(clock) {}

MultitailController::~MultitailController() { dispose(); }

LogPaneController *MultitailController::addPane(const QString &path) {
    const QString trimmed = path.trimmed();
    if (m_disposed || trimmed.isEmpty()) return nullptr;
    for (LogPaneController *pane : m_panes) {
        if (pane->path() == trimmed) return nullptr;
    }
    auto *pane = new LogPaneController(m_client, trimmed, m_clock, this);
    m_panes.append(pane);
    Q_EMIT changed();
    return pane;
}

void MultitailController::removePane(LogPaneController *pane) {
    if (!pane || !m_panes.removeOne(pane)) return;
    pane->dispose();
    // A view may still be inside one of the pane's signals.
    pane->deleteLater();
    Q_EMIT changed();
}

void MultitailController::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    const QList<LogPaneController *> panes = std::exchange(m_panes, {});
    for (LogPaneController *pane : panes) {
        pane->dispose();
        pane->deleteLater();
    }
}

}  // namespace qo
