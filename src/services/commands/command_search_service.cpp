#include "services/commands/command_search_service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <utility>

namespace qo {

namespace {

using namespace Qt::StringLiterals;

bool isLoopbackHost(const QString &host) {
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The charset parameter of a Content-Type header, lower-cased; empty when there is none.
QByteArray charsetOf(const QByteArray &contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

QString decodeBody(const QByteArray &body, const QByteArray &contentType) {
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    // No charset, or one the decoder does not know: the web's default for text.
    return QString::fromLatin1(body);
}

// Trims and drops a leading "*" with the blanks after it.
QString withoutStar(QString text) {
    text = text.trimmed();
    if (text.startsWith(u'*')) text = text.mid(1).trimmed();
    return text;
}

QString trimEnd(const QString &line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) --end;
    return line.left(end);
}

QString trimStart(const QString &line) {
    qsizetype start = 0;
    while (start < line.size() && line.at(start).isSpace()) ++start;
    return line.mid(start);
}

// The end of a reply: it finished, or it went away with its client. The waiting coroutine carries
// on from the event loop, never inside the reply's signal or destructor.
struct Ending {
    struct State {
        bool over = false;
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    static Ending watch(QNetworkReply *reply) {
        Ending e;
        const auto over = [state = e.state] {
            if (state->over) return;
            state->over = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state] {
                    if (auto h = std::exchange(state->handle, {})) h.resume();
                },
                Qt::QueuedConnection);
        };
        QObject::connect(reply, &QNetworkReply::finished, QCoreApplication::instance(), over);
        QObject::connect(reply, &QObject::destroyed, QCoreApplication::instance(), over);
        return e;
    }
    bool await_ready() const noexcept { return state->over; }
    void await_suspend(std::coroutine_handle<> h) { state->handle = h; }
    void await_resume() const noexcept {}
};

}  // namespace

CommandSearchException::CommandSearchException(const QString &message)
    : std::runtime_error((u"CommandSearchException: "_s + message).toStdString()), m_message(message) {}

QString CommandSearchException::toString() const { return u"CommandSearchException: "_s + m_message; }

QString commandSearchBaseUrl() {
    const QString configured = qEnvironmentVariable("QO_COMMAND_SEARCH_URL").trimmed();
    return configured.isEmpty() ? u"https://cheat.sh"_s : configured;
}

CommandSearchService::CommandSearchService(QNetworkAccessManager &network, QUrl base, Clock &clock)
    : m_network(network), m_base(std::move(base)), m_clock(clock) {}

QString CommandSearchService::serviceName() const { return m_base.host(); }

QUrl CommandSearchService::requestUrl(const QString &query) const {
    static const QRegularExpression blanks(u"\\s+"_s);
    QStringList words = query.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty()) return m_base;
    // encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, everything else is %XX of UTF-8.
    QStringList encoded;
    for (const QString &w : words) encoded << QString::fromLatin1(QUrl::toPercentEncoding(w, "!~*'()"));
    QString path = u"/"_s + encoded.first();
    if (encoded.size() > 1) path += u"/"_s + encoded.mid(1).join(u'+');
    QString base = m_base.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(u'/')) base.chop(1);
    return QUrl::fromEncoded((base + path + u"?T"_s).toLatin1(), QUrl::StrictMode);
}

QCoro::Task<QString> CommandSearchService::search(QString query) {
    if (query.trimmed().isEmpty()) co_return QString();
    const QString scheme = m_base.scheme().toLower();
    if (!m_base.isValid() || m_base.host().isEmpty() ||
        (scheme != u"https"_s && !(scheme == u"http"_s && isLoopbackHost(m_base.host())))) {
        throw CommandSearchException(u"the search address must be an https address: "_s + m_base.toString());
    }

    QNetworkRequest request(requestUrl(query));
    request.setRawHeader("user-agent", "curl/8.4.0");
    request.setRawHeader("accept", "text/plain");
    // A redirect may not leave https for plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // Only locals are used once the request is under way: the service may go while it runs.
    const QString name = serviceName();
    QNetworkReply *raw = m_network.get(request);
    // The client deletes its replies when it goes first.
    const QPointer<QNetworkReply> guard(raw);
    const auto cleanup = qScopeGuard([guard] {
        if (guard) guard->deleteLater();
    });
    enum class Stop { none, timedOut, tooBig };
    auto stop = std::make_shared<Stop>(Stop::none);
    auto body = std::make_shared<QByteArray>();
    const auto abortWith = [guard, stop](Stop why) {
        if (*stop != Stop::none || !guard) return;
        *stop = why;
        guard->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, abortWith] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxBody) abortWith(Stop::tooBig);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, abortWith] {
        body->append(raw->readAll());
        if (body->size() > kMaxBody) abortWith(Stop::tooBig);
    });
    std::unique_ptr<Timer> timer = m_clock.createTimer();
    timer->onTimeout = [abortWith] { abortWith(Stop::timedOut); };
    timer->start(kTimeLimit, true);

    if (!raw->isFinished()) {
        Ending ending = Ending::watch(raw);
        co_await ending;
    }
    timer->stop();
    if (!guard) throw CommandSearchException(name + u" request was cancelled"_s);
    if (*stop == Stop::timedOut) throw CommandSearchException(name + u" did not answer within 20 s"_s);
    if (*stop == Stop::tooBig) throw CommandSearchException(name + u" sent more than 2 MiB"_s);
    body->append(raw->readAll());
    if (body->size() > kMaxBody) throw CommandSearchException(name + u" sent more than 2 MiB"_s);

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw std::runtime_error(raw->errorString().toStdString());
    const QString text = decodeBody(*body, raw->rawHeader("content-type"));
    if (status.toInt() != 200) {
        throw CommandSearchException(name + u" returned "_s + QString::number(status.toInt()) + u": "_s + text);
    }
    co_return text;
}

QList<CommandSnippet> CommandSearchService::parseSnippets(const QString &answer) {
    QList<CommandSnippet> out;
    QStringList descriptions;
    QStringList commands;
    bool inBlock = false;
    bool previousWasCommand = false;
    const auto flush = [&] {
        if (commands.isEmpty()) return;
        out.append({descriptions.join(u'\n').trimmed(), commands.join(u'\n').trimmed()});
        descriptions.clear();
        commands.clear();
    };
    for (const QStringView rawLine : QStringView(answer).split(u'\n')) {
        const QString line = trimEnd(rawLine.toString());
        if (line.isEmpty()) {
            if (previousWasCommand) flush();
            previousWasCommand = false;
            continue;
        }
        std::optional<QString> comment;
        if (inBlock) {
            if (line.contains(u"*/"_s)) {
                inBlock = false;
                comment = withoutStar(QString(line).remove(u"*/"_s));
            } else {
                comment = withoutStar(trimStart(line));
            }
        } else if (line.startsWith(u"/*"_s)) {
            const bool closes = line.contains(u"*/"_s);
            if (!closes) inBlock = true;
            QString text = QString(line).remove(u"/*"_s);
            if (closes) text.remove(u"*/"_s);
            comment = text.trimmed();
        } else if (line.startsWith(u'#')) {
            comment = trimStart(line.mid(1));
        } else if (line.startsWith(u"//"_s)) {
            comment = trimStart(line.mid(2));
        }
        if (!comment) {
            commands.append(line);
            previousWasCommand = true;
            continue;
        }
        if (previousWasCommand) flush();
        if (!comment->isEmpty()) descriptions.append(*comment);
        previousWasCommand = false;
    }
    flush();
    return out;
}

}  // namespace qo
