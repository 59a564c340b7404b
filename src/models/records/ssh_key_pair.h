#pragma once

#include "core/date_time.h"
#include "models/records/enum_names.h"
#include "models/records/record_map.h"

#include <QString>

#include <optional>

namespace qo {

// discovered marks a key found in the user's ssh folder at run time (id "sshdir:" and the file
// name); such keys are never stored.
enum class SshKeySource { imported, discovered };

template <>
struct EnumNames<SshKeySource> {
    static constexpr const char *type = "SshKeySource";
    static constexpr std::array<const char *, 2> names = {"imported", "discovered"};
};

// The id reserved for the local Mac's own key.
inline const QString kLocalMacKeyId = QStringLiteral("local-mac-key");

// A stored SSH key. The private key lives in the secret store and never in the map form.
struct SSHKeyPair {
    QString id;
    QString name;
    // The OpenSSH public line; may be empty.
    QString publicKey;
    // PEM or OpenSSH text; filled only right after import or generation, or by getKeyWithPrivate.
    std::optional<QString> privateKey;
    // "ed25519", "rsa", "ecdsa" or another algorithm name.
    QString type = QStringLiteral("rsa");
    // "SHA256:" and the unpadded Base64 digest of the public blob.
    std::optional<QString> fingerprint;
    DateTime createdAt;
    SshKeySource source = SshKeySource::imported;

    static SSHKeyPair fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const SSHKeyPair &, const SSHKeyPair &) = default;
};

}  // namespace qo
