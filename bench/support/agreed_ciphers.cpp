#include "agreed_ciphers.h"

#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <set>

namespace qo::bench {

QString agreedCiphers(const QString &sshdLog) {
    static const QRegularExpression version(QStringLiteral("remote software version (\\S+)"));
    static const QRegularExpression kex(
        QStringLiteral("kex: (client->server|server->client) cipher: (\\S+) MAC: (\\S+)"));
    std::map<QString, std::set<QString>> perClient;
    QString client = QStringLiteral("?");
    QString up;
    for (const QString &line : sshdLog.split(QLatin1Char('\n'))) {
        if (const auto m = version.match(line); m.hasMatch()) {
            client = m.captured(1);
            continue;
        }
        const auto m = kex.match(line);
        if (!m.hasMatch()) continue;
        const QString what = m.captured(2) + QStringLiteral(" MAC ") + m.captured(3);
        if (m.captured(1) == QLatin1String("client->server")) {
            up = what;
        } else {
            perClient[client].insert(up == what ? what + QStringLiteral(" both ways")
                                                : QStringLiteral("up %1, down %2").arg(up, what));
        }
    }
    QStringList lines;
    for (const auto &[name, agreed] : perClient) {
        lines << name + QStringLiteral(": ") + QStringList(agreed.begin(), agreed.end()).join(QStringLiteral("; "));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace qo::bench
