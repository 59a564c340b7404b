#include "support/ssh_probe.h"

#include <libssh/libssh.h>

#include <vector>

#include <unistd.h>

namespace qo::test {

SshProbeResult runSshOverFd(int fd, const QString &user, const QString &keyPath, const QString &command,
                            bool keepOutput) {
    SshProbeResult result;
    ssh_session session = ssh_new();
    socket_t sock = fd;
    ssh_options_set(session, SSH_OPTIONS_FD, &sock);
    ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session, SSH_OPTIONS_USER, user.toUtf8().constData());
    bool no = false;
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    auto fail = [&](const QString &what) {
        result.error = what + QStringLiteral(": ") + QString::fromUtf8(ssh_get_error(session));
    };
    ssh_key key = nullptr;
    ssh_channel channel = nullptr;
    [&] {
        if (ssh_connect(session) != SSH_OK) {
            fail(QStringLiteral("connect"));
            return;
        }
        if (ssh_pki_import_privkey_file(keyPath.toUtf8().constData(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
            fail(QStringLiteral("key"));
            return;
        }
        if (ssh_userauth_publickey(session, nullptr, key) != SSH_AUTH_SUCCESS) {
            fail(QStringLiteral("auth"));
            return;
        }
        channel = ssh_channel_new(session);
        if (ssh_channel_open_session(channel) != SSH_OK) {
            fail(QStringLiteral("channel"));
            return;
        }
        if (ssh_channel_request_exec(channel, command.toUtf8().constData()) != SSH_OK) {
            fail(QStringLiteral("exec"));
            return;
        }
        // Large reads let libssh grow the channel window, as the real client does.
        std::vector<char> buffer(4 * 1024 * 1024);
        for (;;) {
            const int n = ssh_channel_read(channel, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
            if (n < 0) {
                fail(QStringLiteral("read"));
                return;
            }
            if (n == 0) break;
            result.outputBytes += n;
            if (keepOutput) result.output.append(buffer.data(), n);
        }
        // Drain stderr too, or the channel never reports its end.
        while (ssh_channel_read(channel, buffer.data(), static_cast<uint32_t>(buffer.size()), 1) > 0) {
        }
        ssh_channel_send_eof(channel);
        result.exitStatus = ssh_channel_get_exit_status(channel);
        result.ok = true;
    }();
    if (channel) {
        ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
    if (key) ssh_key_free(key);
    // libssh leaves a descriptor given through SSH_OPTIONS_FD open, unless the socket failed and
    // it closed it itself (then it reports none): close it only while libssh still holds it.
    const int held = ssh_get_fd(session);
    ssh_disconnect(session);
    ssh_free(session);
    if (held >= 0) ::close(held);
    return result;
}

}  // namespace qo::test
