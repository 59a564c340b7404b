#pragma once

// The writes the crash child makes, as a pure function of their index, so that the test can
// replay what the child had completed when it was killed.
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace qo::test::crash {

struct Op {
    enum Kind { Put, Batch, Delete, Compact } kind = Put;
    QList<std::pair<QString, QString>> puts;
    QString deleted;
};

inline QString keyFor(qint64 n) { return QStringLiteral("k%1").arg((n * 7919) % 40); }

inline QString valueFor(qint64 index, int part) {
    return QStringLiteral("v%1.%2-").arg(index).arg(part) + QString(100 + (index * 37 + part) % 1500, QLatin1Char('x'));
}

inline Op opAt(qint64 index) {
    Op op;
    if (index % 50 == 49) {
        op.kind = Op::Compact;
    } else if (index % 10 == 9) {
        op.kind = Op::Delete;
        op.deleted = keyFor(index);
    } else if (index % 17 == 0) {
        op.kind = Op::Batch;
        for (int part = 0; part < 3; ++part) op.puts.append({keyFor(index + part * 13), valueFor(index, part)});
    } else {
        op.puts.append({keyFor(index), valueFor(index, 0)});
    }
    return op;
}

using Model = QMap<QString, QString>;

inline void apply(const Op &op, Model &model) {
    for (const auto &[key, value] : op.puts) model.insert(key, value);
    if (op.kind == Op::Delete) model.remove(op.deleted);
}

}  // namespace qo::test::crash
