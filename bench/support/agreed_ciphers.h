#pragma once

#include <QString>

namespace qo::bench {

// What each client agreed on with the test sshd, from its debug log: one line per client software
// and direction pair, e.g. "libssh_0.10.6: chacha20-poly1305@openssh.com MAC <implicit> both ways".
// Printed beside a comparison, so a row compares clients on the same cipher and MAC.
QString agreedCiphers(const QString &sshdLog);

}  // namespace qo::bench
