// The PowerShell collector's block: formatted performance counters, already averaged, so even the
// first block of a channel is a sample. Fields of a line are separated by "|".

#include "utils/monitor/metrics_parser_internal.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <numeric>

namespace qo::metrics_detail {

namespace {

QStringList pipeFields(const QString &line) {
    QStringList fields = line.split(QLatin1Char('|'));
    for (QString &f : fields) f = f.trimmed();
    return fields;
}

QHash<QString, QString> pipeMap(Lines lines) {
    QHash<QString, QString> map;
    if (!lines) return map;
    for (const QString &line : *lines) {
        if (line.trimmed().isEmpty()) continue;
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar < 1) continue;
        map.insert(line.left(bar).trimmed(), line.mid(bar + 1).trimmed());
    }
    return map;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<DateTime> parseDmtfDate(QStringView text) {
    static const QRegularExpression dmtf(QStringLiteral(
        R"(^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(?:\.(\d{1,6}))?(?:([+-])(\d{1,4}))?$)"));
    const QRegularExpressionMatch m = dmtf.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    auto num = [&](int i) { return m.capturedView(i).toLongLong(); };
    // Out-of-range months, days and times roll over, as a date built from fields does.
    const qint64 monthIndex = num(2) - 1;
    const qint64 year = num(1) + (monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12);
    const qint64 month = ((monthIndex % 12) + 12) % 12 + 1;
    const qint64 days = daysFromCivil(year, month, 1) + num(3) - 1;
    qint64 micros = 0;
    if (m.capturedLength(7) > 0) micros = m.captured(7).leftJustified(6, QLatin1Char('0')).toLongLong();
    qint64 us = ((days * 24 + num(4)) * 60 + num(5)) * 60 * 1'000'000 + num(6) * 1'000'000 + micros;
    if (m.capturedLength(8) > 0) {
        const qint64 offsetUs = num(9) * 60 * 1'000'000;
        us += m.capturedView(8) == QLatin1String("+") ? -offsetUs : offsetUs;
    }
    return DateTime::fromMicrosecondsSinceEpoch(us, true);
}

WindowsClock parseWindowsClock(Lines lines, DateTime now) {
    const QHash<QString, QString> map = pipeMap(lines);
    WindowsClock clock;
    const std::optional<DateTime> boot = parseDmtfDate(map.value(QStringLiteral("LastBootUpTime")));
    const std::optional<DateTime> hostNow = parseDmtfDate(map.value(QStringLiteral("LocalDateTime")));
    clock.now = hostNow ? *hostNow : now.toUtc();
    if (boot) {
        const qint64 up = clock.now.microsecondsSinceEpoch() - boot->microsecondsSinceEpoch();
        if (up >= 0) clock.uptimeMicros = up;
    }
    return clock;
}

std::optional<CpuUsage> parseWindowsCpu(Lines lines) {
    if (!lines) return std::nullopt;
    std::optional<double> total;
    std::map<qint64, double> cores;
    for (const QString &line : *lines) {
        if (line.trimmed().isEmpty()) continue;
        const QStringList fields = pipeFields(line);
        if (fields.size() < 2) continue;
        const std::optional<double> busy = localeNumber(fields[1]);
        if (!busy) continue;
        if (fields[0] == QLatin1String("_Total")) {
            total = busy;
        } else if (const auto index = parseInt(fields[0])) {
            cores[*index] = *busy;
        }
    }
    if (!total && cores.empty()) return std::nullopt;
    CpuUsage cpu;
    cpu.busy = total;
    if (!cores.empty()) {
        QList<double> perCore;
        for (const auto &[index, busy] : cores) perCore.append(busy);
        cpu.perCore = perCore;
    }
    return cpu;
}

std::optional<MemoryUsage> parseWindowsMemory(Lines lines) {
    const QHash<QString, QString> map = pipeMap(lines);
    if (map.isEmpty()) return std::nullopt;
    auto get = [&](const char *key) -> std::optional<qint64> {
        const auto it = map.constFind(QLatin1String(key));
        if (it == map.cend()) return std::nullopt;
        return localeInt(*it);
    };
    MemoryUsage m;
    m.total = get("TotalVisibleMemorySize");
    const auto free = get("FreePhysicalMemory");
    m.swapTotal = get("SizeStoredInPagingFiles");
    const auto swapFree = get("FreeSpaceInPagingFiles");
    if (m.total && free) {
        if (const auto used = checkedSub(*m.total, *free)) m.used = std::max<qint64>(0, *used);
    }
    if (m.swapTotal && swapFree) {
        if (const auto used = checkedSub(*m.swapTotal, *swapFree)) m.swapUsed = std::max<qint64>(0, *used);
    }
    if (!m.total && !m.used && !m.swapTotal) return std::nullopt;
    return m;
}

std::optional<DiskUsage> parseWindowsDisk(Lines lines) {
    if (!lines) return std::nullopt;
    for (const QString &line : *lines) {
        const QStringList fields = pipeFields(line);
        if (fields.size() < 3) continue;
        const auto size = localeInt(fields[1]);
        const auto free = localeInt(fields[2]);
        if (!size || !free) continue;
        const auto used = checkedSub(*size, *free);
        if (!used) continue;
        return DiskUsage{*size / 1024, std::max<qint64>(0, *used) / 1024};
    }
    return std::nullopt;
}

std::optional<NetRate> parseWindowsNet(Lines lines) {
    if (!lines) return std::nullopt;
    NetRate sum;
    bool summed = false;
    for (const QString &line : *lines) {
        const QStringList fields = pipeFields(line);
        if (fields.size() < 3) continue;
        if (fields[0].toLower().contains(QLatin1String("loopback"))) continue;
        const auto rx = localeInt(fields[1]);
        const auto tx = localeInt(fields[2]);
        if (!rx || !tx) continue;
        const auto rxSum = checkedAdd(sum.rx, *rx);
        const auto txSum = checkedAdd(sum.tx, *tx);
        if (!rxSum || !txSum) return std::nullopt;
        sum = NetRate{*rxSum, *txSum};
        summed = true;
    }
    if (!summed) return std::nullopt;
    return sum;
}

std::optional<Battery> parseWindowsBattery(Lines lines) {
    if (!lines) return std::nullopt;
    for (const QString &line : *lines) {
        if (line.trimmed().isEmpty()) continue;
        const QStringList fields = pipeFields(line);
        const auto percent = localeInt(fields[0]);
        if (!percent || *percent < 0 || *percent > 100) continue;
        Battery battery{*percent, std::nullopt};
        if (fields.size() >= 2) {
            if (const auto code = localeInt(fields[1])) {
                switch (*code) {
                case 1: case 4: case 5: battery.charging = false; break;
                case 2: case 3: case 6: case 7: case 8: case 9: case 11: battery.charging = true; break;
                default: break;
                }
            }
        }
        return battery;
    }
    return std::nullopt;
}

double deciKelvinToC(qint64 reading) { return static_cast<double>(reading) / 10.0 - 273.15; }

std::optional<qint64> parseWindowsTcpEstablished(Lines lines) {
    if (!lines) return std::nullopt;
    QSet<QString> connections;
    for (const QString &line : *lines) {
        if (line.trimmed().isEmpty()) continue;
        const QStringList fields = pipeFields(line);
        if (fields.size() < 2) continue;
        connections.insert(tcpConnectionKey(fields[0], fields[1]));
    }
    if (connections.isEmpty()) return std::nullopt;
    return connections.size();
}

QList<LoggedInUser> parseWindowsUsers(Lines lines) {
    QList<LoggedInUser> users;
    if (!lines) return users;
    static const QRegularExpression columnGap(QStringLiteral(R"(\s{2,})"), QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &raw : *lines) {
        QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('>'))) line = line.mid(1);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        const QStringList columns = line.split(columnGap);
        const QString name = columns[0].trimmed();
        if (name.isEmpty() || name.toUpper() == QLatin1String("USERNAME")) continue;
        std::optional<QString> session;
        if (columns.size() >= 2) {
            const QString second = columns[1].trimmed();
            // A disconnected session has no name: its id stands in that column.
            if (!second.isEmpty() && !parseInt(second)) session = second;
        }
        users.append(LoggedInUser{name, session});
    }
    return users;
}

QList<ProcessInfo> parseWindowsProcesses(Lines lines, std::optional<qint64> memTotalKb, std::optional<qint64> selfPid,
                                         DateTime hostNow) {
    QList<ProcessInfo> result;
    if (!lines || !memTotalKb || *memTotalKb <= 0) return result;
    for (const QString &line : *lines) {
        if (line.trimmed().isEmpty()) continue;
        const QStringList fields = pipeFields(line);
        if (fields.size() < 5) continue;
        const auto pid = parseInt(fields[0]);
        const auto cpuSeconds = localeNumber(fields[1]);
        const auto workingSet = localeNumber(fields[2]);
        const auto start = DateTime::parseIso(fields[3]);
        if (!pid || !cpuSeconds || !workingSet || !start) continue;
        if (selfPid && *pid == *selfPid) continue;
        const double age =
            static_cast<double>(hostNow.microsecondsSinceEpoch() - start->microsecondsSinceEpoch()) / 1'000'000.0;
        if (!(age > 0)) continue;
        ProcessInfo info;
        info.pid = *pid;
        info.cpuPercent = *cpuSeconds / age * 100.0;
        info.memPercent = *workingSet / 1024.0 / static_cast<double>(*memTotalKb) * 100.0;
        info.command = fields.mid(4).join(QLatin1Char('|'));
        result.append(info);
    }
    // Busiest first; equal shares keep their output order.
    QList<qsizetype> order(result.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (result[a].cpuPercent != result[b].cpuPercent) return result[a].cpuPercent > result[b].cpuPercent;
        return a < b;
    });
    QList<ProcessInfo> sorted;
    for (qsizetype i : order) sorted.append(result[i]);
    result = sorted;
    if (result.size() > 20) result.resize(20);
    return result;
}

ParseResult parseWindowsBlock(const Sections &sections, DateTime now) {
    auto section = [&](const char *name) -> Lines {
        const auto it = sections.constFind(QLatin1String(name));
        return it == sections.cend() ? nullptr : &*it;
    };
    const WindowsClock clock = parseWindowsClock(section("uptime"), now);
    const auto cpu = parseWindowsCpu(section("stat"));
    const auto memory = parseWindowsMemory(section("mem"));
    const auto disk = parseWindowsDisk(section("df"));
    const auto net = parseWindowsNet(section("net"));
    const auto battery = parseWindowsBattery(section("batt"));

    ParseResult result;
    result.state.takenAt = now;
    if (clock.uptimeMicros) result.state.uptimeSeconds = static_cast<double>(*clock.uptimeMicros) / 1'000'000.0;

    HostMetrics m;
    if (cpu) {
        m.cpuPercent = cpu->busy;
        m.perCorePercent = cpu->perCore;
        if (cpu->perCore) m.cpuCount = cpu->perCore->size();
    }
    if (memory) {
        m.memTotalKb = memory->total;
        m.memUsedKb = memory->used;
        m.swapTotalKb = memory->swapTotal;
        m.swapUsedKb = memory->swapUsed;
    }
    if (disk) {
        m.diskTotalKb = disk->total;
        m.diskUsedKb = disk->used;
    }
    if (net) {
        m.rxBytesPerSec = net->rx;
        m.txBytesPerSec = net->tx;
    }
    // Whole milliseconds, rounded, like the POSIX uptime.
    if (clock.uptimeMicros) m.uptime = std::chrono::milliseconds((*clock.uptimeMicros + 500) / 1000);
    m.processes = parseWindowsProcesses(section("ps"), memory ? memory->total : std::nullopt,
                                        parseSelfPid(section("self")), clock.now);
    m.temperatureC = hottestCelsius(section("temp"), deciKelvinToC);
    if (battery) {
        m.batteryPercent = battery->percent;
        m.batteryCharging = battery->charging;
    }
    m.tcpEstablished = parseWindowsTcpEstablished(section("tcp"));
    m.users = parseWindowsUsers(section("who"));
    result.metrics = m;
    return result;
}

}  // namespace qo::metrics_detail
