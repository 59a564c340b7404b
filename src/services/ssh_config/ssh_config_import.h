#pragma once

#include "models/records/ssh_connection.h"
#include "utils/ssh_config/ssh_config_parser.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// Turning the hosts of an ssh_config file into saved connections. The import screen reads a file
// with readHosts, shows the hosts (all ticked at first, marking those already saved), and hands the
// ticked ones to importHosts, which saves one new connection per host.
class SshConfigImport {
public:
    SshConfigImport() = delete;

    // Saves one connection; AppState's saveConnection once it is there.
    using SaveConnection = std::function<QCoro::Task<void>(SSHConnection connection)>;

    // Larger than any real ssh_config: such a file is refused, not read.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // The file's hosts. Throws std::runtime_error with the reason when the file cannot be read, is
    // larger than kMaxFileBytes or is not valid UTF-8.
    static QList<ImportableHost> readHosts(const QString &path);
    // readHosts on a worker thread; the caller resumes on its own thread.
    static QCoro::Task<QList<ImportableHost>> readHostsInBackground(QString path);

    // The new connection for a host: named by its alias, reaching its host name (or the alias) on
    // its port (or 22) as its user (or nobody), password login, keep-alive every 30 s. The identity
    // file and the jump host are not carried over.
    static SSHConnection connectionFor(const ImportableHost &host, const QString &id);

    // Saves the ticked hosts in list order, each with a new id, one after the other. Gives the
    // number saved; a failing save stops the import and is thrown, the ones before it stay saved.
    static QCoro::Task<int> importHosts(QList<ImportableHost> hosts, QSet<QString> ticked, SaveConnection save);

    // True when a saved connection already reaches the same user, host and port, so the chooser can
    // tell the new hosts from those imported before. Importing such a host still adds a connection.
    static bool isAlreadySaved(const ImportableHost &host, const QList<SSHConnection> &saved);
};

}  // namespace qo
