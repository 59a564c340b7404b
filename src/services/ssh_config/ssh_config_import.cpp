#include "services/ssh_config/ssh_config_import.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QStringDecoder>
#include <QUuid>

#include <stdexcept>

namespace qo {

QList<ImportableHost> SshConfigImport::readHosts(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const auto tooLarge = [] {
        return std::runtime_error(QStringLiteral("The file is larger than %1 MiB, far more than an ssh_config holds; "
                                                 "nothing was imported")
                                      .arg(kMaxFileBytes / (1024 * 1024))
                                      .toStdString());
    };
    // The size on disk first; a file that is not what it says (a pipe, one that grows) is read
    // only up to the limit.
    if (file.size() > kMaxFileBytes) throw tooLarge();
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    if (bytes.size() > kMaxFileBytes) throw tooLarge();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("The file is not valid UTF-8 text");
    return SshConfigParser::parse(text);
}

QCoro::Task<QList<ImportableHost>> SshConfigImport::readHostsInBackground(QString path) {
    auto promise = std::make_shared<QPromise<QList<ImportableHost>>>();
    QFuture<QList<ImportableHost>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path] {
        try {
            promise->addResult(readHosts(path));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

SSHConnection SshConfigImport::connectionFor(const ImportableHost &host, const QString &id) {
    SSHConnection connection;
    connection.id = id;
    connection.name = host.alias;
    connection.host = host.hostname.value_or(host.alias);
    connection.port = host.port.value_or(22);
    connection.username = host.user.value_or(QString());
    connection.protocol = ConnectionProtocol::ssh;
    connection.useKey = false;
    connection.keepAliveInterval = 30;
    connection.inFleet = false;
    connection.tmuxAutoAttach = false;
    connection.journalCommands = false;
    return connection;
}

QCoro::Task<int> SshConfigImport::importHosts(QList<ImportableHost> hosts, QSet<QString> ticked, SaveConnection save) {
    int saved = 0;
    for (const ImportableHost &host : hosts) {
        if (!ticked.contains(host.alias)) continue;
        co_await save(connectionFor(host, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        ++saved;
    }
    co_return saved;
}

bool SshConfigImport::isAlreadySaved(const ImportableHost &host, const QList<SSHConnection> &saved) {
    const SSHConnection wanted = connectionFor(host, {});
    for (const SSHConnection &connection : saved) {
        if (connection.protocol == ConnectionProtocol::ssh && connection.host == wanted.host &&
            connection.port == wanted.port && connection.username == wanted.username) {
            return true;
        }
    }
    return false;
}

}  // namespace qo
