#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qo {

// One host alias of an OpenSSH client configuration with the values that apply to it, as written
// in the file (trimmed). The port is none when absent or not a whole number.
struct ImportableHost {
    QString alias;
    std::optional<QString> hostname;
    std::optional<QString> user;
    std::optional<qint64> port;
    std::optional<QString> identityfile;
    std::optional<QString> proxyjump;

    friend bool operator==(const ImportableHost &, const ImportableHost &) = default;
};

// Reads the host entries of an ssh_config text. Only a small part of the language is understood:
// "keyword value" or "keyword=value" lines, Host blocks whose patterns without "*" or "?" become
// hosts, and wildcard blocks whose values serve as defaults. The first value met for a keyword
// wins, a host's own values win over the defaults, and Match and Include lines are read like any
// other keyword (they neither end a block nor pull in files).
class SshConfigParser {
public:
    SshConfigParser() = delete;

    // The hosts sorted by alias (by UTF-16 code units, so upper case first). Never fails.
    static QList<ImportableHost> parse(const QString &text);
};

}  // namespace qo
