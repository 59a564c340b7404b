#pragma once

// The checksum of a file on a server, by the server's own tool over an open session:
//
//   sha256sum '/var/log/app.log' 2>/dev/null || shasum -a 256 '/var/log/app.log'
//
// `run` gives the checksum found in the output, or none (tool or file missing, no permission, time
// out after 600 s); it never fails. The command runs through a `RemoteExec`: over an SSH client,
// `execOver` reads at most 64 KiB of standard output and closes its channel when it has read enough,
// when the time limit passes and when `abort` is called (the screen calls it when it closes).

#include "utils/tools/hasher.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class Clock;
class SshClient;

struct RemoteExec {
    // Runs one command line on the server and gives its standard output as text.
    std::function<QCoro::Task<QString>(QString)> run;
    // Stops what `run` started (closes its channel); harmless when nothing runs.
    std::function<void()> abort;
};

class RemoteChecksum {
public:
    static constexpr std::chrono::seconds kLimit{600};
    static constexpr qint64 kMaxOutput = 64 * 1024;

    // Throws ToolArgumentError for an algorithm name outside md5, sha1, sha256, sha512.
    static QString command(const QString &algorithmName, const QString &path);
    static QString commandFor(HashAlgo algo, const QString &path);
    static QCoro::Task<std::optional<QString>> run(RemoteExec exec, HashAlgo algo, QString path, Clock &clock);

    static RemoteExec execOver(std::shared_ptr<SshClient> client);
};

}  // namespace qo
