#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>

class QProcess;

namespace qo::test {

struct CommandResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and returns its exit code and output; stdin gets `input`.
CommandResult runCommand(const QString &program, const QStringList &args, const QByteArray &input = {},
                         int timeoutMs = 60000);

// Every process below pid (children, their children, ...), read from /proc.
QList<pid_t> descendantsOf(pid_t pid);

// True while the process exists and has not ended (a zombie waiting to be reaped counts as ended).
bool isAlive(pid_t pid);

// SIGKILLs pid and everything below it, and reaps pid when it is our child.
void killTree(pid_t pid);

// Starts a server whose output goes to logPath and waits up to `listenTimeoutMs` until it listens on
// 127.0.0.1:port. Returns the running process, or nothing with `error` set (the process is then stopped).
std::unique_ptr<QProcess> startServer(const QString &program, const QStringList &args, const QString &logPath,
                                      quint16 port, QString *error, int listenTimeoutMs = 10000);

// Kills a server started by startServer and everything it started.
void stopServer(std::unique_ptr<QProcess> &process);

// A file's whole content; empty when it cannot be read.
QByteArray readFileBytes(const QString &path);
// The same as UTF-8 text.
QString readFile(const QString &path);

// Replaces a file's content; false when it could not be written in full.
bool writeFile(const QString &path, const QByteArray &data);

// A uniquely named folder under the system temp folder that outlives QTemporaryDir's rules
// (readable by other users, as servers running as another user need).
QString makeSharedTempDir(const QString &prefix);

}  // namespace qo::test
