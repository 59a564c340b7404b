// The macOS variants of the CPU, memory and uptime sections, and the battery, connection, user and
// process sections that every POSIX host prints.

#include "utils/monitor/metrics_parser_internal.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace qo::metrics_detail {


std::optional<CpuUsage> parseBsdCpu(Lines lines) {
    if (!lines) return std::nullopt;
    static const QRegularExpression usage(
        QStringLiteral(R"(CPU usage:\s*([\d.,]+)%\s*user,\s*([\d.,]+)%\s*sys,\s*([\d.,]+)%\s*idle)"));
    std::optional<QString> lastIdle;
    int matches = 0;
    for (const QString &line : *lines) {
        const QRegularExpressionMatch m = usage.match(line);
        if (!m.hasMatch()) continue;
        ++matches;
        lastIdle = m.captured(3);
    }
    // One sample alone is the average since boot, not the current load.
    if (matches < 2) return std::nullopt;
    const std::optional<double> idle = localeNumber(*lastIdle);
    if (!idle) return std::nullopt;
    CpuUsage cpu;
    cpu.busy = std::clamp(100.0 - *idle, 0.0, 100.0);
    return cpu;
}

std::optional<MemoryUsage> parseBsdMemory(Lines lines) {
    if (!lines) return std::nullopt;
    static const QRegularExpression pageSizeRe(QStringLiteral(R"(page size of (\d+) bytes)"));
    static const QRegularExpression swapRe(
        QStringLiteral(R"(total\s*=\s*([\d.]+)([KMGT]?)\s.*?used\s*=\s*([\d.]+)([KMGT]?))"));
    std::optional<qint64> pageSize;
    std::optional<qint64> physical;
    std::optional<qint64> swapTotal;
    std::optional<qint64> swapUsed;
    QHash<QString, qint64> pages;

    auto swapKb = [](QStringView number, QStringView unit) -> std::optional<qint64> {
        const std::optional<double> value = parseDouble(number);
        if (!value) return std::nullopt;
        const QString u = unit.toString().toUpper();
        double factor;
        if (u.isEmpty()) factor = 1.0 / 1024.0;
        else if (u == QLatin1String("K")) factor = 1;
        else if (u == QLatin1String("M")) factor = 1024;
        else if (u == QLatin1String("G")) factor = 1048576;
        else if (u == QLatin1String("T")) factor = 1073741824;
        else return std::nullopt;
        return roundToInt(*value * factor);
    };

    for (const QString &raw : *lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (const auto m = pageSizeRe.match(line); m.hasMatch()) {
            pageSize = parseInt(m.capturedView(1));
        } else if (const auto whole = parseInt(line)) {
            physical = whole;
        } else if (const auto s = swapRe.match(line); s.hasMatch()) {
            swapTotal = swapKb(s.capturedView(1), s.capturedView(2));
            swapUsed = swapKb(s.capturedView(3), s.capturedView(4));
        } else if (const qsizetype colon = line.indexOf(QLatin1Char(':')); colon >= 1) {
            QString value = line.mid(colon + 1).trimmed();
            value.remove(QLatin1Char('.'));
            if (const auto count = parseInt(value)) pages.insert(line.left(colon).trimmed().toLower(), *count);
        }
    }

    auto count = [&](const char *key) { return pages.value(QLatin1String(key), 0); };
    // Page counts times the page size; none when the product leaves the 64-bit range.
    auto pagesKb = [&](std::initializer_list<const char *> keys) -> std::optional<qint64> {
        qint64 sum = 0;
        for (const char *key : keys) {
            const auto next = checkedAdd(sum, count(key));
            if (!next) return std::nullopt;
            sum = *next;
        }
        qint64 bytes;
        if (__builtin_mul_overflow(sum, *pageSize, &bytes)) return std::nullopt;
        return bytes / 1024;
    };

    MemoryUsage m;
    m.swapTotal = swapTotal;
    m.swapUsed = swapUsed;
    const std::optional<qint64> physicalKb =
        physical && *physical >= 1 ? std::optional<qint64>(*physical / 1024) : std::nullopt;
    if (!pageSize || *pageSize < 1 || pages.isEmpty()) {
        m.total = physicalKb;
    } else {
        m.used = pagesKb({"pages active", "pages wired down", "pages occupied by compressor"});
        m.total = physicalKb ? physicalKb
                             : pagesKb({"pages free", "pages active", "pages inactive", "pages speculative",
                                        "pages throttled", "pages wired down", "pages occupied by compressor"});
    }
    if (!m.total && !m.used && !m.swapTotal) return std::nullopt;
    return m;
}

std::optional<double> parseBsdUptimeSeconds(Lines lines) {
    const std::optional<QString> line = firstNonEmpty(lines);
    if (!line) return std::nullopt;
    static const QRegularExpression upRe(QStringLiteral(R"(\bup\s+(.+?)(?:,\s*\d+\s+users?\b|$))"));
    const QRegularExpressionMatch up = upRe.match(*line);
    if (!up.hasMatch()) return std::nullopt;
    const QString text = up.captured(1);
    static const QRegularExpression days(QStringLiteral(R"((\d+)\s+days?)"));
    static const QRegularExpression hours(QStringLiteral(R"((\d+)\s+(?:hrs?|hours?))"));
    static const QRegularExpression mins(QStringLiteral(R"((\d+)\s+mins?)"));
    static const QRegularExpression secs(QStringLiteral(R"((\d+)\s+secs?)"));
    static const QRegularExpression clock(QStringLiteral(R"((\d+):(\d{2}))"));
    double total = 0;
    bool found = false;
    auto add = [&](const QRegularExpression &pattern, double factor) {
        const QRegularExpressionMatch m = pattern.match(text);
        if (!m.hasMatch()) return;
        total += m.captured(1).toDouble() * factor;
        found = true;
    };
    add(days, 86400);
    add(hours, 3600);
    add(mins, 60);
    add(secs, 1);
    if (const QRegularExpressionMatch m = clock.match(text); m.hasMatch()) {
        total += m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60;
        found = true;
    }
    if (!found) return std::nullopt;
    return total;
}

std::optional<Battery> parsePosixBattery(Lines lines) {
    if (!lines) return std::nullopt;
    static const QRegularExpression percentRe(QStringLiteral(R"((\d{1,3})\s*%)"));
    static const QRegularExpression notCharging(QStringLiteral(R"(\bdischarging\b|\bnot charging\b)"));
    static const QRegularExpression charging(QStringLiteral(R"(\b(charging|charged|full)\b)"));
    static const QRegularExpression onBattery(QStringLiteral(R"(\bbattery power\b)"));
    static const QRegularExpression onAc(QStringLiteral(R"(\bac power\b|\bac attached\b)"));
    std::optional<qint64> percent;
    std::optional<bool> state;
    std::optional<bool> power;
    for (const QString &raw : *lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (const auto capacity = parseInt(line)) {
            if (!percent && *capacity >= 0 && *capacity <= 100) percent = capacity;
            continue;
        }
        const QString lower = line.toLower();
        if (!percent) {
            if (const auto m = percentRe.match(lower); m.hasMatch()) {
                const qint64 p = m.captured(1).toLongLong();
                if (p >= 0 && p <= 100) percent = p;
            }
        }
        if (!state) {
            if (notCharging.match(lower).hasMatch()) state = false;
            else if (charging.match(lower).hasMatch()) state = true;
        }
        if (!power) {
            if (onBattery.match(lower).hasMatch()) power = false;
            else if (onAc.match(lower).hasMatch()) power = true;
        }
    }
    if (!percent) return std::nullopt;
    return Battery{*percent, state ? state : power};
}

namespace {

// Up to `max` white-space separated tokens of the line; gives how many there are, counting no
// further than max + 1. A block can hold tens of thousands of connection rows, so no lists here.
int leadingTokens(QStringView line, QStringView *out, int max) {
    int count = 0;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i].isSpace()) ++i;
        if (i >= n) break;
        const qsizetype start = i;
        while (i < n && !line[i].isSpace()) ++i;
        if (count < max) out[count] = line.mid(start, i - start);
        if (++count > max) break;
    }
    return count;
}

}  // namespace

std::optional<qint64> parsePosixTcpEstablished(Lines lines) {
    if (!lines) return std::nullopt;
    QSet<QString> connections;
    connections.reserve(lines->size());
    bool recognised = false;
    QStringView tokens[6];
    for (const QString &raw : *lines) {
        const QStringView line = QStringView(raw).trimmed();
        if (line.isEmpty()) continue;
        // Rows carry no "-"; only a line with one can hold the column title.
        if ((line.contains(QLatin1Char('-')) && line.contains(QLatin1String("Recv-Q"))) ||
            line.startsWith(QLatin1String("Active Internet")) ||
            line.startsWith(QLatin1String("Proto "))) {
            recognised = true;
            continue;
        }
        const int count = leadingTokens(line, tokens, 6);
        const QStringView first = tokens[0];
        QStringView local;
        QStringView peer;
        if (first.startsWith(QLatin1String("tcp"), Qt::CaseInsensitive)) {
            if (count < 6) continue;
            if (tokens[5].compare(QLatin1String("ESTABLISHED"), Qt::CaseInsensitive) != 0) {
                recognised = true;
                continue;
            }
            local = tokens[3];
            peer = tokens[4];
        } else if (first.compare(QLatin1String("estab"), Qt::CaseInsensitive) == 0) {
            if (count < 5) continue;
            local = tokens[3];
            peer = tokens[4];
        } else if (parseInt(first)) {
            if (count < 4) continue;
            local = tokens[2];
            peer = tokens[3];
        } else {
            continue;
        }
        connections.insert(tcpConnectionKey(local, peer));
        recognised = true;
    }
    if (!recognised) return std::nullopt;
    return connections.size();
}

QList<LoggedInUser> parseWho(Lines lines) {
    QList<LoggedInUser> users;
    if (!lines) return users;
    for (const QString &raw : *lines) {
        const QList<QStringView> tokens = splitWhitespace(raw);
        if (tokens.size() < 2) continue;
        const QString first = tokens[0].toString().toLower();
        if (first == QLatin1String("reboot") || first == QLatin1String("run-level") || first == QLatin1String("runlevel"))
            continue;
        users.append(LoggedInUser{tokens[0].toString(), tokens[1].toString()});
    }
    return users;
}

QList<ProcessInfo> parsePs(Lines lines, std::optional<qint64> selfPid) {
    if (!lines) return {};
    struct PsRow {
        qint64 pid;
        std::optional<qint64> parent;
        ProcessInfo info;
    };
    auto joinFrom = [](const QList<QStringView> &tokens, qsizetype from) {
        QString s;
        for (qsizetype i = from; i < tokens.size(); ++i) {
            if (i > from) s.append(QLatin1Char(' '));
            s.append(tokens[i]);
        }
        return s;
    };
    QList<PsRow> rows;
    for (const QString &raw : *lines) {
        const QList<QStringView> tokens = splitWhitespace(raw);
        if (tokens.size() < 4) continue;
        if (tokens.size() >= 5) {
            const auto pid = parseInt(tokens[0]);
            const auto parent = parseInt(tokens[1]);
            const auto cpu = localeNumber(tokens[2]);
            const auto mem = localeNumber(tokens[3]);
            if (pid && parent && cpu && mem) {
                rows.append(PsRow{*pid, parent, ProcessInfo{*pid, *cpu, *mem, joinFrom(tokens, 4)}});
                continue;
            }
        }
        const auto pid = parseInt(tokens[0]);
        const auto cpu = localeNumber(tokens[1]);
        const auto mem = localeNumber(tokens[2]);
        if (!pid || !cpu || !mem) continue;
        rows.append(PsRow{*pid, std::nullopt, ProcessInfo{*pid, *cpu, *mem, joinFrom(tokens, 3)}});
    }
    // The collector's shell and everything it started (ps, head, ...) are not the host's load.
    QSet<qint64> excluded;
    if (selfPid) {
        excluded.insert(*selfPid);
        bool added = true;
        while (added) {
            added = false;
            for (const PsRow &row : rows) {
                if (row.parent && excluded.contains(*row.parent) && !excluded.contains(row.pid)) {
                    excluded.insert(row.pid);
                    added = true;
                }
            }
        }
    }
    QList<ProcessInfo> result;
    for (const PsRow &row : rows) {
        if (excluded.contains(row.pid)) continue;
        result.append(row.info);
        if (result.size() == 20) break;
    }
    return result;
}

}  // namespace qo::metrics_detail
