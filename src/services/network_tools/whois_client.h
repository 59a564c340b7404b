#pragma once

// The whois client: a query line over TCP (port 43), the answer is what the server sends until it
// closes. lookup asks the root server first and, when its answer names a more specific server,
// that server once; a failure there becomes a note hop instead of failing the lookup.
//
// An answer is kept up to 1 MiB: a server that sends more is cut off there, the connection closed,
// and a note says so, so a flooding server cannot fill the memory.

#include "core/clock.h"
#include "services/network_tools/net_tool_support.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

struct WhoisHop {
    QString server;
    QString text;
    bool operator==(const WhoisHop &) const = default;
};

struct WhoisResponse {
    QList<WhoisHop> hops;
    // All hops as one text, each under a "═══ server ═══" banner, separated by an empty line.
    QString toFormatted() const;
};

class WhoisException : public NetToolException {
public:
    explicit WhoisException(const QString &message) : NetToolException(QStringLiteral("WhoisException"), message) {}
};

struct WhoisOptions {
    QString rootServer = QStringLiteral("whois.iana.org");
    quint16 port = 43;
    Clock *clock = nullptr;  // the system clock when none
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds readTimeout{10000};  // from the start of the collection
    qsizetype maxAnswerBytes = 1024 * 1024;
};

// The note appended to an answer cut at the limit.
QString whoisTruncatedNote(qsizetype limit);

class WhoisClient {
public:
    static QCoro::Task<WhoisResponse> lookup(QString query, WhoisOptions options = {});
    static QCoro::Task<QString> queryOne(QString query, QString server, WhoisOptions options = {});
    static std::optional<QString> extractReferral(const QString &text);
};

}  // namespace qo
