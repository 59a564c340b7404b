#include "platform/ssh/ssh_private_key.h"

#include "platform/ssh/ssh_types.h"

#include <libssh/libssh.h>

#include <memory>

namespace qo {

namespace {

int refusePassphrase(const char *, char *buf, size_t len, int, int, void *userdata) {
    // Without this callback libssh and OpenSSL would read the passphrase from the terminal, or from
    // standard input when there is none. Being asked is how an encrypted key shows itself.
    if (buf && len > 0) buf[0] = '\0';
    *static_cast<bool *>(userdata) = true;
    return SSH_ERROR;
}

struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

bool isOpenSshContainer(const QByteArray &text) {
    return text.contains("-----BEGIN OPENSSH PRIVATE KEY-----");
}

}  // namespace

std::vector<SshPrivateKeyInfo> decodeSshPrivateKey(const QByteArray &keyText) {
    const QByteArray &text = keyText;
    if (text.contains('\0')) throw SshError(SshErrorKind::keyInvalid, QStringLiteral("The private key could not be read"));
    bool askedForPassphrase = false;
    ssh_key raw = nullptr;
    const int rc = ssh_pki_import_privkey_base64(text.constData(), nullptr, refusePassphrase, &askedForPassphrase, &raw);
    std::unique_ptr<ssh_key_struct, KeyFree> key(raw);
    if (rc != SSH_OK || !key) {
        if (askedForPassphrase && isOpenSshContainer(text)) {
            throw SshError(SshErrorKind::keyDecryptFailed, QStringLiteral("The private key is protected by a passphrase"));
        }
        if (askedForPassphrase) {
            throw SshError(SshErrorKind::keyInvalid,
                           QStringLiteral("A passphrase-protected key in PEM form cannot be imported"));
        }
        throw SshError(SshErrorKind::keyInvalid, QStringLiteral("The private key could not be read"));
    }
    const char *type = ssh_key_type_to_char(ssh_key_type(key.get()));
    char *base64 = nullptr;
    if (!type || ssh_pki_export_pubkey_base64(key.get(), &base64) != SSH_OK || !base64) {
        throw SshError(SshErrorKind::keyInvalid, QStringLiteral("The public key could not be derived"));
    }
    const QByteArray blob = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    return {SshPrivateKeyInfo{QString::fromUtf8(type), blob}};
}

}  // namespace qo
