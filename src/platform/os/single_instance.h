#pragma once

// One running program per user. The first start claims a local socket in the user's private runtime
// folder and listens on it; a later start finds it, hands over its ssh:// links (one per line) and
// exits, so one instance serves every link the desktop opens. The socket only takes connections from
// processes of the same user.

// moc cannot read the concepts in observable.h and needs none of it.
#ifndef Q_MOC_RUN
#include "core/observable.h"
#endif

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace qo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: "quillorbit-links" in the user's runtime folder.
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance (its own links are queued for `listen`); false
    // when another instance runs and has been handed the links: this process should end.
    bool claim(const QStringList &links);

    // Delivers every link received from now on; links that arrived before the first listener (this
    // process's own start links included) are delivered to it at once.
    Subscription listen(std::function<void(const QString &)> onLink);

    QString socketPath() const { return m_socketPath; }

    // The longest link accepted from another start; longer lines are dropped.
    static constexpr int kMaxLinkBytes = 4096;

Q_SIGNALS:
    // Another start of the program came and went (with or without links): show the window.
    void activationRequested();

private:
    void accept();
    void deliver(const QString &link);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    BroadcastController<QString> m_links;
    QStringList m_pending;
};

// The ssh:// links among the program's arguments, in order.
QStringList sshLinksIn(const QStringList &arguments);

}  // namespace qo
