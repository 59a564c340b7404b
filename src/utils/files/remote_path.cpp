#include "utils/files/remote_path.h"

#include <cmath>

namespace qo {

QString RemotePath::join(const QString &dir, const QString &name) {
    if (name.startsWith(QLatin1Char('/'))) return name;
    if (name == QLatin1String(".")) return dir.isEmpty() ? QStringLiteral("/") : dir;
    if (name == QLatin1String("..")) return parent(dir);
    QString base = dir;
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (base.isEmpty()) return QLatin1Char('/') + name;
    return base + QLatin1Char('/') + name;
}

QString RemotePath::parent(const QString &path) {
    if (path.isEmpty() || path == QLatin1String("/")) return QStringLiteral("/");
    QString rest = path;
    if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
    const qsizetype i = rest.lastIndexOf(QLatin1Char('/'));
    return i > 0 ? rest.left(i) : QStringLiteral("/");
}

QString formatScaledBytes(double value) {
    static const char *const kUnits[] = {"KB", "MB", "GB", "TB"};
    double v = value / 1024.0;
    int unit = 0;
    while (v >= 1024.0 && unit < 3) {
        v /= 1024.0;
        ++unit;
    }
    // Halves round up (1.125 gives 1.13); printf would round them to even.
    const int decimals = v < 10.0 ? 2 : 1;
    const double scale = decimals == 2 ? 100.0 : 10.0;
    const double rounded = std::floor(v * scale + 0.5) / scale;
    return QString::number(rounded, 'f', decimals) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString formatBytes(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    return formatScaledBytes(double(bytes));
}

QString localFileNameFor(const QString &serverName) {
    QString out;
    out.reserve(serverName.size());
    for (const QChar c : serverName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) continue;
        if (c.category() == QChar::Other_Control) continue;
        out += c;
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return QStringLiteral("download");
    return out;
}

}  // namespace qo
