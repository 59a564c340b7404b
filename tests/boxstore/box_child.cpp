// A second process for the box store's process tests.
//   box_child open HOME NAME [hold]  open the box; print "opened" (then, with hold, wait for stdin
//                                    to close) or "error: MESSAGE" and exit 3
//   box_child crash HOME NAME START [linger]
//                                    run the crash ops from index START on, printing "ok N" after
//                                    each completed op, forever; with linger, each compaction step
//                                    prints "at STEP" and waits a little
#include "boxstore/ledra_error.h"
#include "boxstore/ledra_impl.h"
#include "boxstore/storage_backend_vm.h"
#include "crash_ops.h"
#include "support/run_task.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Straight to the pipe, so the test sees each line at once and in order, from any thread.
void say(const QByteArray &line) {
    const QByteArray text = line + '\n';
    qsizetype done = 0;
    while (done < text.size()) {
        const auto n = ::write(STDOUT_FILENO, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n <= 0) return;
        done += n;
    }
}

QCoro::Task<void> runOp(qo::BoxImpl &box, const qo::test::crash::Op &op) {
    using qo::test::crash::Op;
    switch (op.kind) {
        case Op::Compact: {
            auto compaction = box.compact();
            co_await compaction;
            break;
        }
        case Op::Delete: {
            auto removal = box.deleteKey(op.deleted);
            co_await removal;
            break;
        }
        default: {
            qo::BoxEntries entries;
            for (const auto &[key, value] : op.puts) entries.append({key, value});
            auto write = box.putAll(entries);
            co_await write;
        }
    }
}

QCoro::Task<void> crashLoop(qo::BoxPtr box, qint64 start) {
    for (qint64 index = start;; ++index) {
        auto op = runOp(*box, qo::test::crash::opAt(index));
        co_await op;
        say("ok " + QByteArray::number(index));
    }
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    qo::Ledra().init(args[2]);
    if (args[1] == QLatin1String("open")) {
        try {
            qo::BoxPtr box = qo::test::runTask(qo::Ledra().openBox(args[3]));
            say("opened");
            if (args.size() > 4 && args[4] == QLatin1String("hold")) {
                std::string ignored;
                while (std::getline(std::cin, ignored)) {
                }
            }
            return 0;
        } catch (const qo::BoxStoreException &e) {
            say("error: " + e.message().toUtf8());
            return 3;
        }
    }
    if (args[1] == QLatin1String("crash") && args.size() > 4) {
        // Each step of a compaction announces itself and lingers, so the test can kill inside it.
        if (args.size() > 5 && args[5] == QLatin1String("linger"))
            qo::setBoxFileFaultHook([](qo::BoxFileOp op, const QString &, qint64 *) {
                const char *step = op == qo::BoxFileOp::CopyWrite    ? "copy-write"
                                   : op == qo::BoxFileOp::CopySync   ? "copy-sync"
                                   : op == qo::BoxFileOp::Rename     ? "rename"
                                   : op == qo::BoxFileOp::FolderSync ? "folder-sync"
                                                                     : nullptr;
                if (step) {
                    say(QByteArray("at ") + step);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return 0;
            });
        qo::BoxPtr box = qo::test::runTask(qo::Ledra().openBox(args[3]));
        say("opened");
        auto loop = crashLoop(box, args[4].toLongLong());
        return app.exec();
    }
    return 2;
}
