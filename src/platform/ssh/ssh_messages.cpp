#include "platform/ssh/ssh_messages.h"

#include <QRegularExpression>

namespace qo {

std::optional<QString> negotiationFailureText(const QString &libraryText) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(no match for method ([^:]+?)\s*:\s*server \[([^\]]*)\],\s*client \[([^\]]*)\])"));
    const QRegularExpressionMatch m = pattern.match(libraryText);
    if (!m.hasMatch()) return std::nullopt;
    const QString method = m.captured(1).trimmed();
    struct Noun {
        const char *prefix;
        const char *one;
        const char *many;
    };
    // libssh's names of the negotiated lists, in its order.
    static const Noun nouns[] = {
        {"kex algos", "key exchange", "key exchanges"},
        {"server host key algo", "host key type", "host key types"},
        {"encryption", "cipher", "ciphers"},
        {"mac algo", "MAC", "MACs"},
        {"compression", "compression method", "compression methods"},
        {"languages", "language", "languages"},
    };
    const Noun *noun = nullptr;
    for (const Noun &n : nouns) {
        if (method.startsWith(QLatin1String(n.prefix))) {
            noun = &n;
            break;
        }
    }
    if (!noun) return std::nullopt;
    QStringList offered = m.captured(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &name : offered) name = name.trimmed();
    // Servers announce their extension support as pseudo key exchanges; they are no choice.
    offered.removeIf([](const QString &name) {
        return name == QLatin1String("ext-info-s") || name.startsWith(QLatin1String("kex-strict-"));
    });
    if (offered.isEmpty()) {
        return QStringLiteral("The server offers no %1 at all").arg(QLatin1String(noun->one));
    }
    return QStringLiteral("The server offers only %1 %2, which this client does not support")
        .arg(QLatin1String(offered.size() == 1 ? noun->one : noun->many), offered.join(QStringLiteral(", ")));
}

QString bannerForTerminal(const QString &banner) {
    QString out;
    out.reserve(banner.size() + 16);
    for (qsizetype i = 0; i < banner.size(); ++i) {
        const QChar c = banner.at(i);
        if (c == QLatin1Char('\r')) continue;
        if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\t') || !(c.category() == QChar::Other_Control)) {
            out += c;
        }
    }
    if (!out.isEmpty() && !out.endsWith(QLatin1String("\r\n"))) out += QLatin1String("\r\n");
    return out;
}

std::optional<QString> serverDisconnectReason(const QString &libraryText) {
    static const QRegularExpression pattern(QStringLiteral(R"(Received SSH_MSG_DISCONNECT:\s*\d+\s*:(.*))"));
    const QRegularExpressionMatch m = pattern.match(libraryText);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).trimmed();
}

QString loginEndedByServerText(const QString &reason) {
    const QString why = reason.trimmed();
    return why.isEmpty() ? QStringLiteral("Login failed: the server closed the connection")
                         : QStringLiteral("Login failed: ") + why;
}

}  // namespace qo
