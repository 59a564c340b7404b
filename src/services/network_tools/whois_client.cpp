#include "services/network_tools/whois_client.h"

#include "platform/ssh/completion.h"

#include <QCoroTask>

#include <memory>

namespace qo {

QString WhoisResponse::toFormatted() const {
    QString out;
    for (qsizetype i = 0; i < hops.size(); ++i) {
        if (i > 0) out += QLatin1Char('\n');
        out += QStringLiteral("═══ ") + hops[i].server + QStringLiteral(" ═══\n") + hops[i].text;
        if (!hops[i].text.endsWith(QLatin1Char('\n'))) out += QLatin1Char('\n');
    }
    return out;
}

QString whoisTruncatedNote(qsizetype limit) {
    return QStringLiteral("\n(answer cut off after %1 MiB)\n").arg(limit / (1024 * 1024));
}

std::optional<QString> WhoisClient::extractReferral(const QString &text) {
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString lower = line.toLower();
        if (!lower.startsWith(QStringLiteral("whois:")) && !lower.startsWith(QStringLiteral("refer:")) &&
            !lower.startsWith(QStringLiteral("referralserver:"))) {
            continue;
        }
        QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() < 2) continue;
        parts.removeFirst();
        QString value = parts.join(QLatin1Char(':')).trimmed();
        if (value.toLower().startsWith(QStringLiteral("whois://"))) value = value.mid(8);
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        if (colon >= 0) value.truncate(colon);
        while (!value.isEmpty() && (value.back() == QLatin1Char('/') || value.back().isSpace())) value.chop(1);
        if (!value.isEmpty()) return value;
    }
    return std::nullopt;
}

QCoro::Task<QString> WhoisClient::queryOne(QString query, QString server, WhoisOptions options) {
    Clock &clock = options.clock ? *options.clock : Clock::system();
    std::unique_ptr<QTcpSocket> socket;
    try {
        auto connecting = connectToolSocket(server, options.port, options.connectTimeout, clock);
        socket = co_await std::move(connecting);
    } catch (const SocketFailure &e) {
        throw WhoisException(
            QStringLiteral("Connection to %1:%2 failed: %3").arg(server).arg(options.port).arg(e.text()));
    }

    // Collects until the server closes, the time is up, the socket fails or the limit is reached.
    struct Collect {
        QByteArray bytes;
        bool truncated = false;
        bool timedOut = false;
        QString error;
        bool settled = false;
    };
    auto collect = std::make_shared<Collect>();
    auto done = std::make_shared<detail::Completion<void>>();
    auto settle = [collect, done] {
        if (collect->settled) return;
        collect->settled = true;
        detail::postToUi([done] { done->succeed({}); });
    };
    QTcpSocket *raw = socket.get();
    const qsizetype limit = options.maxAnswerBytes;
    auto drain = [raw, collect, limit, settle] {
        if (collect->settled) return;
        const QByteArray chunk = raw->read(limit - collect->bytes.size() + 1);
        collect->bytes += chunk;
        if (collect->bytes.size() > limit) {
            collect->bytes.truncate(limit);
            collect->truncated = true;
            settle();
        }
    };
    QObject::connect(raw, &QTcpSocket::readyRead, raw, drain);
    QObject::connect(raw, &QTcpSocket::disconnected, raw, [drain, settle] {
        drain();
        settle();
    });
    QObject::connect(raw, &QTcpSocket::errorOccurred, raw,
                     [raw, collect, drain, settle](QAbstractSocket::SocketError e) {
                         drain();
                         if (e != QAbstractSocket::RemoteHostClosedError && collect->error.isNull())
                             collect->error = raw->errorString();
                         settle();
                     });
    auto timer = clock.createTimer();
    timer->onTimeout = [collect, settle] {
        if (collect->settled) return;
        collect->timedOut = true;
        settle();
    };
    timer->start(options.readTimeout, true);

    const QByteArray line = (query + QStringLiteral("\r\n")).toUtf8();
    if (raw->write(line) != line.size()) {
        if (collect->error.isNull()) collect->error = raw->errorString();
        settle();
    }
    co_await done;
    timer.reset();
    QObject::disconnect(raw, nullptr, raw, nullptr);
    raw->abort();
    socket.reset();

    if (collect->timedOut) throw WhoisException(QStringLiteral("Read timed out talking to %1").arg(server));
    if (!collect->error.isNull())
        throw WhoisException(QStringLiteral("Read from %1 failed: %2").arg(server, collect->error));
    QString text = QString::fromUtf8(collect->bytes);
    if (collect->truncated) text += whoisTruncatedNote(limit);
    co_return text;
}

QCoro::Task<WhoisResponse> WhoisClient::lookup(QString query, WhoisOptions options) {
    WhoisResponse response;
    auto asking = queryOne(query, options.rootServer, options);
    const QString rootText = co_await std::move(asking);
    response.hops.append({options.rootServer, rootText});
    const std::optional<QString> referral = extractReferral(rootText);
    if (referral && referral->compare(options.rootServer, Qt::CaseInsensitive) != 0) {
        QString text;
        try {
            auto referred = queryOne(query, *referral, options);
            text = co_await std::move(referred);
        } catch (...) {
            text = QStringLiteral("(referral unreachable: ") + toolFailureText(std::current_exception()) +
                   QLatin1Char(')');
        }
        response.hops.append({*referral, text});
    }
    co_return response;
}

}  // namespace qo
