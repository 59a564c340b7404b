#include "services/network_tools/net_tool_support.h"

#include "platform/net/net_error.h"
#include "platform/ssh/completion.h"

#include <openssl/rand.h>

#include <QCoroTask>

namespace qo {

SecureRandomSource systemSecureRandom() {
    return [](unsigned char *data, qsizetype size) {
        if (size <= 0) return;
        if (RAND_bytes(data, static_cast<int>(size)) != 1) {
            throw std::runtime_error("The secure random source failed");
        }
    };
}

namespace {

// Connects an already started socket: resumes the caller from the event queue once it is connected,
// has failed, or the time is up.
QCoro::Task<std::unique_ptr<QTcpSocket>> awaitConnected(std::unique_ptr<QTcpSocket> socket,
                                                        std::chrono::milliseconds timeout, Clock &clock) {
    auto done = std::make_shared<detail::Completion<void>>();
    auto failure = std::make_shared<QString>();
    auto settle = [done, failure](const QString &error) {
        if (failure->isNull() && !error.isNull()) *failure = error;
        detail::postToUi([done] { done->succeed({}); });
    };
    auto settled = std::make_shared<bool>(false);
    auto once = [settle, settled](const QString &error) {
        if (*settled) return;
        *settled = true;
        settle(error);
    };
    QTcpSocket *raw = socket.get();
    QObject::connect(raw, &QTcpSocket::connected, raw, [once] { once(QString()); });
    QObject::connect(raw, &QTcpSocket::errorOccurred, raw,
                     [once, raw](QAbstractSocket::SocketError) { once(raw->errorString()); });
    auto timer = clock.createTimer();
    timer->onTimeout = [once] { once(QStringLiteral("Connection timed out")); };
    timer->start(timeout, true);
    co_await done;
    timer.reset();
    QObject::disconnect(raw, nullptr, raw, nullptr);
    if (!failure->isNull() || raw->state() != QAbstractSocket::ConnectedState) {
        const QString text = failure->isNull() ? raw->errorString() : *failure;
        raw->abort();
        throw SocketFailure(text);
    }
    co_return socket;
}

}  // namespace

QCoro::Task<std::unique_ptr<QTcpSocket>> connectToolSocket(QString host, quint16 port,
                                                           std::chrono::milliseconds timeout, Clock &clock) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, port);
    auto connecting = awaitConnected(std::move(socket), timeout, clock);
    co_return co_await std::move(connecting);
}

QCoro::Task<std::unique_ptr<QTcpSocket>> connectToolSocket(QHostAddress address, quint16 port,
                                                           std::chrono::milliseconds timeout, Clock &clock) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(address, port);
    auto connecting = awaitConnected(std::move(socket), timeout, clock);
    co_return co_await std::move(connecting);
}

QString toolFailureText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const NetToolException &e) {
        return e.toString();
    } catch (const SocketFailure &e) {
        return e.text();
    } catch (const NetError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
    return {};
}

}  // namespace qo
