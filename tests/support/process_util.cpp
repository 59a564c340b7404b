#include "support/process_util.h"

#include "support/net_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

namespace qo::test {

namespace {

// The fields of /proc/<pid>/stat after the command name (state, parent pid, ...); empty when the
// process is gone. The name is in parentheses and may hold anything, so read after the last one.
QList<QByteArray> statFields(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || line.size() <= close + 2) return {};
    return line.mid(close + 2).split(' ');
}

}  // namespace

CommandResult runCommand(const QString &program, const QStringList &args, const QByteArray &input, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    CommandResult r;
    if (!p.waitForStarted(10000)) {
        r.err = QStringLiteral("cannot start %1").arg(program).toUtf8();
        return r;
    }
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("%1 timed out").arg(program).toUtf8();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QList<pid_t> descendantsOf(pid_t root) {
    // Build the parent table once, then walk it breadth first.
    QMultiHash<pid_t, pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const pid_t pid = e.toInt(&ok);
        if (!ok) continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() < 2) continue;
        children.insert(static_cast<pid_t>(fields[1].toInt()), pid);
    }
    QList<pid_t> out;
    QList<pid_t> queue{root};
    while (!queue.isEmpty()) {
        const pid_t p = queue.takeFirst();
        const auto kids = children.values(p);
        for (pid_t k : kids) {
            out.append(k);
            queue.append(k);
        }
    }
    return out;
}

bool isAlive(pid_t pid) {
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && !fields[0].startsWith('Z');
}

void killTree(pid_t pid) {
    if (pid <= 0) return;
    // Stop the root first so it cannot start new children while the others are killed.
    ::kill(pid, SIGSTOP);
    const QList<pid_t> all = descendantsOf(pid);
    for (pid_t p : all) ::kill(p, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, WNOHANG);
}

std::unique_ptr<QProcess> startServer(const QString &program, const QStringList &args, const QString &logPath,
                                      quint16 port, QString *error, int listenTimeoutMs) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(logPath, QIODevice::Append);
    process->start(program, args);
    if (!process->waitForStarted(10000)) {
        if (error) *error = QStringLiteral("%1 did not start").arg(program);
        return nullptr;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < listenTimeoutMs && process->state() == QProcess::Running) {
        if (isListening(port)) return process;
        QThread::msleep(10);
    }
    if (error) *error = QStringLiteral("%1 did not listen on port %2").arg(program).arg(port);
    stopServer(process);
    return nullptr;
}

void stopServer(std::unique_ptr<QProcess> &process) {
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
        killTree(static_cast<pid_t>(process->processId()));
        process->waitForFinished(5000);
    }
    process.reset();
}

QByteArray readFileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString readFile(const QString &path) { return QString::fromUtf8(readFileBytes(path)); }

bool writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

QString makeSharedTempDir(const QString &prefix) {
    const QString path = QDir::temp().filePath(prefix + QUuid::createUuid().toString(QUuid::Id128).left(12));
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

}  // namespace qo::test
