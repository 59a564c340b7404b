#include "utils/keys/authorized_key_install.h"

#include "utils/shell/shell_quote.h"

#include <QRegularExpression>
#include <QStringList>

namespace qo {

namespace {

// Types that end with "-" are families matched by prefix; the others must match whole.
constexpr const char *kKeyTypes[] = {"ssh-ed25519", "ssh-rsa", "ssh-dss", "ecdsa-sha2-", "sk-ssh-ed25519@openssh.com",
                                     "sk-ecdsa-sha2-"};

bool isKnownKeyType(const QString &word) {
    for (const char *type : kKeyTypes) {
        const QLatin1String name(type);
        if (name.endsWith(QLatin1Char('-')) ? word.startsWith(name) : word == name) return true;
    }
    return false;
}

}  // namespace

QString buildInstallAuthorizedKeyCommand(const QString &publicKeyLine) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString line = publicKeyLine.trimmed();
    const QStringList words = line.split(whiteSpace, Qt::SkipEmptyParts);
    const QString key = singleQuote(line);
    const QString file = QStringLiteral("\"$HOME/.ssh/authorized_keys\"");
    // A key is present when a line starts with the same type and key data, whatever its comment:
    // a line kept without its comment (or with another one) is still this key. The two words go
    // through the environment so awk reads them exactly; a CRLF line counts as its text.
    // `$(tail -c 1 file)` is empty exactly when the file ends with a line feed (the substitution
    // drops it), so only a file whose last line is unterminated gets the extra one.
    return QStringLiteral(
               "mkdir -p \"$HOME/.ssh\" && chmod 700 \"$HOME/.ssh\" && touch %1 && chmod 600 %1 && "
               "if QO_KEY_TYPE=%5 QO_KEY_DATA=%6 awk '{ sub(/\\r$/, \"\") } "
               "$1 == ENVIRON[\"QO_KEY_TYPE\"] && $2 == ENVIRON[\"QO_KEY_DATA\"] { found = 1 } "
               "END { exit !found }' %1; then echo %3; else "
               "if [ -s %1 ] && [ -n \"$(tail -c 1 %1)\" ]; then printf '\\n' >> %1; fi && "
               "printf '%s\\n' %2 >> %1 && echo %4; fi")
        .arg(file, key, QLatin1String(kKeyAlreadyMarker), QLatin1String(kKeyAddedMarker), singleQuote(words.value(0)),
             singleQuote(words.value(1)));
}

AuthorizedKeyInstallOutcome parseAuthorizedKeyInstallOutcome(const QString &output) {
    if (output.contains(QLatin1String(kKeyAddedMarker))) return AuthorizedKeyInstallOutcome::installed;
    if (output.contains(QLatin1String(kKeyAlreadyMarker))) return AuthorizedKeyInstallOutcome::alreadyPresent;
    return AuthorizedKeyInstallOutcome::failed;
}

bool isLikelySshPublicKeyLine(const QString &text) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression base64(QStringLiteral("\\A[A-Za-z0-9+/]+={0,3}\\z"));
    const QString line = text.trimmed();
    if (line.isEmpty() || line.contains(QLatin1Char('\n'))) return false;
    if (line.startsWith(QStringLiteral("-----BEGIN"))) return false;
    const QStringList words = line.split(whiteSpace, Qt::SkipEmptyParts);
    if (words.size() < 2) return false;
    if (!isKnownKeyType(words[0])) return false;
    return base64.match(words[1]).hasMatch();
}

}  // namespace qo
