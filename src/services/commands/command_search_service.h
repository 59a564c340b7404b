#pragma once

// The command search: a few words describing a task go to a cheat-sheet web service, which answers
// in plain text with comment lines and command lines; parseSnippets() splits that answer into pairs
// of description and command.
//
//   CommandSearchService service(network, QUrl(commandSearchBaseUrl()));
//   const QString answer = co_await service.search(u"tar extract gz"_s);   // GET /tar/extract+gz?T
//   for (const CommandSnippet &s : CommandSearchService::parseSnippets(answer)) ...
//
// The answer comes from outside: the screen shows it as plain text and a command is only ever
// handed back for the user to send. The base URL must be https (plain http only to this machine's
// loopback address, for tests and local mirrors); the whole request may take at most 20 s and the
// body at most 2 MiB, each a CommandSearchException with a clear text otherwise. UI thread only.

#include "core/clock.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <stdexcept>

class QNetworkAccessManager;

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

struct CommandSnippet {
    QString description;  // possibly empty
    QString command;      // never empty

    friend bool operator==(const CommandSnippet &, const CommandSnippet &) = default;
};

class CommandSearchException : public std::runtime_error {
public:
    explicit CommandSearchException(const QString &message);
    QString message() const { return m_message; }
    // "CommandSearchException: " and the message.
    QString toString() const;

private:
    QString m_message;
};

// The base URL the program asks: the environment's QO_COMMAND_SEARCH_URL when set, else the public
// service's root.
QString commandSearchBaseUrl();

class CommandSearchService {
public:
    static constexpr std::chrono::milliseconds kTimeLimit{20000};
    static constexpr qint64 kMaxBody = 2 * 1024 * 1024;

    // The network client and the clock must outlive the service.
    CommandSearchService(QNetworkAccessManager &network, QUrl base, Clock &clock = Clock::system());

    // The answer's text, decoded in the character set the response declares (Latin-1 when none). An
    // empty query gives an empty text without a request. Fails with CommandSearchException on a
    // non-200 status, a base that is not https (or loopback http), a time-out or an oversized body;
    // a network failure fails with the client's text.
    QCoro::Task<QString> search(QString query);

    // The URL search() asks for the query (the base for an empty one).
    QUrl requestUrl(const QString &query) const;
    // The name the service goes by in messages: the base URL's host.
    QString serviceName() const;

    static QList<CommandSnippet> parseSnippets(const QString &answer);

private:
    QNetworkAccessManager &m_network;
    QUrl m_base;
    Clock &m_clock;
};

}  // namespace qo
