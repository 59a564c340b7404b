#include "utils/monitor/metrics_parser.h"

#include "utils/monitor/metrics_parser_internal.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qo {

namespace metrics_detail {

namespace {

const QString kBegin = QStringLiteral("===QO-BEGIN===");
const QString kEnd = QStringLiteral("===QO-END===");

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The white space that number texts may carry for grouping.
bool isNumberBlank(QChar c) {
    return c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

}  // namespace

QList<QStringView> splitWhitespace(QStringView text) {
    QList<QStringView> tokens;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i].isSpace()) ++i;
        if (i >= n) break;
        const qsizetype start = i;
        while (i < n && !text[i].isSpace()) ++i;
        tokens.append(text.mid(start, i - start));
    }
    return tokens;
}

std::optional<qint64> parseInt(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size()) return std::nullopt;
    // Accumulate towards the negative side, which holds one value more than the positive one.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i])) return std::nullopt;
        const int digit = text[i].unicode() - '0';
        if (__builtin_mul_overflow(value, qint64(10), &value)) return std::nullopt;
        if (__builtin_sub_overflow(value, qint64(digit), &value)) return std::nullopt;
    }
    if (negative) return value;
    if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
    return -value;
}

std::optional<double> parseDouble(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = text.toString().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<qint64> checkedAdd(qint64 a, qint64 b) {
    qint64 r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::optional<qint64> checkedSub(qint64 a, qint64 b) {
    qint64 r;
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::optional<qint64> roundToInt(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    // 2^63 is exactly representable; every double below it in magnitude fits.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(r);
}

Sections splitSections(const QString &block) {
    Sections sections;
    QStringList *current = nullptr;
    qsizetype start = 0;
    const qsizetype n = block.size();
    while (start <= n) {
        qsizetype end = block.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = n;
        QString line = block.mid(start, end - start);
        line.remove(QLatin1Char('\r'));
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed == kBegin || trimmed == kEnd) {
            current = nullptr;
        } else if (trimmed.size() > 9 && trimmed.startsWith(QLatin1String("===QO:")) &&
                   trimmed.endsWith(QLatin1String("==="))) {
            const QString name = trimmed.mid(6, trimmed.size() - 9).toString();
            current = &sections[name];
        } else if (current) {
            current->append(line);
        }
        start = end + 1;
    }
    return sections;
}

std::optional<QString> firstNonEmpty(Lines lines) {
    if (!lines) return std::nullopt;
    for (const QString &line : *lines) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) return t;
    }
    return std::nullopt;
}

std::optional<double> localeNumber(QStringView input) {
    QString text;
    text.reserve(input.size());
    for (QChar c : input) {
        if (!isNumberBlank(c)) text.append(c);
    }
    if (text.isEmpty()) return std::nullopt;
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1Char('+'))) {
        text.remove(0, 1);
    }
    if (text.isEmpty() || !isAsciiDigit(text[0])) return std::nullopt;
    for (QChar c : text) {
        if (!isAsciiDigit(c) && c != QLatin1Char('.') && c != QLatin1Char(',')) return std::nullopt;
    }
    const qsizetype dots = text.count(QLatin1Char('.'));
    const qsizetype commas = text.count(QLatin1Char(','));
    if (dots > 0 && commas > 0) {
        const bool dotIsDecimal = text.lastIndexOf(QLatin1Char('.')) > text.lastIndexOf(QLatin1Char(','));
        if (dotIsDecimal) {
            text.remove(QLatin1Char(','));
        } else {
            text.remove(QLatin1Char('.'));
            text.replace(QLatin1Char(','), QLatin1Char('.'));
        }
    } else if (dots + commas > 0) {
        const QChar sep = dots > 0 ? QLatin1Char('.') : QLatin1Char(',');
        if (dots + commas == 1) {
            text.replace(sep, QLatin1Char('.'));
        } else {
            text.remove(sep);
        }
    }
    const std::optional<double> value = parseDouble(text);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

std::optional<qint64> localeInt(QStringView text) {
    const std::optional<double> value = localeNumber(text);
    if (!value) return std::nullopt;
    return roundToInt(*value);
}

std::optional<qint64> parseSelfPid(Lines lines) {
    const std::optional<QString> first = firstNonEmpty(lines);
    if (!first) return std::nullopt;
    const std::optional<qint64> pid = parseInt(*first);
    if (!pid || *pid <= 0) return std::nullopt;
    return pid;
}

std::optional<double> hottestCelsius(Lines lines, const std::function<double(qint64)> &convert) {
    if (!lines) return std::nullopt;
    std::optional<double> hottest;
    for (const QString &line : *lines) {
        const std::optional<qint64> reading = parseInt(QStringView(line).trimmed());
        if (!reading) continue;
        const double celsius = convert(*reading);
        if (!(celsius >= 1 && celsius <= 150)) continue;
        if (!hottest || celsius > *hottest) hottest = celsius;
    }
    return hottest;
}

namespace {

// Where the port of an endpoint starts after its separator: the last "." or ":" that is followed by
// nothing but a port number (or "*"), so "10.0.0.1:22" and macOS's "10.0.0.1.22" split alike; -1
// when there is none.
qsizetype endpointSplit(QStringView text) {
    const qsizetype n = text.size();
    if (n >= 2 && text[n - 1] == QLatin1Char('*') && (text[n - 2] == QLatin1Char('.') || text[n - 2] == QLatin1Char(':')))
        return n - 2;
    qsizetype i = n;
    while (i > 0 && isAsciiDigit(text[i - 1])) --i;
    if (i < n && i > 0 && (text[i - 1] == QLatin1Char('.') || text[i - 1] == QLatin1Char(':'))) return i - 1;
    return -1;
}

// Writes the endpoint's key at `out`: the address lower-cased, then "|" and the port when it has one.
QChar *writeEndpointKey(QChar *out, QStringView text) {
    const qsizetype split = endpointSplit(text);
    const qsizetype addressEnd = split < 0 ? text.size() : split;
    for (qsizetype i = 0; i < addressEnd; ++i) {
        const QChar c = text[i];
        // Addresses are ASCII nearly always; only the rest needs the full case table.
        if (c.unicode() < 0x80) {
            *out++ = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
        } else {
            *out++ = c.toLower();
        }
    }
    if (split >= 0) {
        *out++ = QLatin1Char('|');
        for (qsizetype i = split + 1; i < text.size(); ++i) *out++ = text[i];
    }
    return out;
}

}  // namespace

QString tcpEndpointKey(QStringView text) {
    QString key(text.size() + 1, Qt::Uninitialized);
    const QChar *end = writeEndpointKey(key.data(), text);
    key.truncate(end - key.constData());
    return key;
}

QString tcpConnectionKey(QStringView local, QStringView peer) {
    QString key(local.size() + peer.size() + 3, Qt::Uninitialized);
    QChar *out = writeEndpointKey(key.data(), local);
    *out++ = QLatin1Char(' ');
    out = writeEndpointKey(out, peer);
    key.truncate(out - key.constData());
    return key;
}

// ---- Linux ----

QList<QList<qint64>> parseProcStat(Lines lines) {
    if (!lines) return {};
    std::optional<QList<qint64>> aggregate;
    QList<QList<qint64>> cores;
    for (const QString &raw : *lines) {
        const QStringView line = QStringView(raw).trimmed();
        if (!line.startsWith(QLatin1String("cpu"))) continue;
        const QList<QStringView> tokens = splitWhitespace(line);
        const QStringView first = tokens.first();
        const bool isAggregate = first == QLatin1String("cpu");
        if (!isAggregate && !parseInt(first.mid(3))) continue;
        QList<qint64> numbers;
        for (qsizetype i = 1; i < tokens.size(); ++i) {
            const std::optional<qint64> v = parseInt(tokens[i]);
            if (!v) break;
            numbers.append(*v);
        }
        if (numbers.size() < 4) continue;
        if (isAggregate) {
            if (!aggregate) aggregate = numbers;
        } else {
            cores.append(numbers);
        }
    }
    if (!aggregate) return {};
    QList<QList<qint64>> rows{*aggregate};
    rows.append(cores);
    return rows;
}

namespace {

struct JiffyDelta {
    QList<qint64> fields;
    qint64 total = 0;
};

std::optional<JiffyDelta> cpuDelta(const QList<qint64> &oldRow, const QList<qint64> &newRow) {
    if (oldRow.isEmpty() || newRow.isEmpty()) return std::nullopt;
    const qsizetype n = std::min<qsizetype>({oldRow.size(), newRow.size(), 8});
    JiffyDelta delta;
    for (qsizetype i = 0; i < n; ++i) {
        const std::optional<qint64> d = checkedSub(newRow[i], oldRow[i]);
        if (!d || *d < 0) return std::nullopt;
        const std::optional<qint64> sum = checkedAdd(delta.total, *d);
        if (!sum) return std::nullopt;
        delta.fields.append(*d);
        delta.total = *sum;
    }
    return delta;
}

double busyPercent(const JiffyDelta &delta) {
    if (delta.total == 0) return 0;
    const qint64 idle = delta.fields.size() > 3 ? delta.fields[3] : 0;
    const qint64 iowait = delta.fields.size() > 4 ? delta.fields[4] : 0;
    // idle and iowait are parts of the total, so the busy count stays in range.
    const qint64 busy = delta.total - idle - iowait;
    return static_cast<double>(busy) / static_cast<double>(delta.total) * 100.0;
}

}  // namespace

std::optional<CpuUsage> cpuFromJiffies(const QList<QList<qint64>> &oldRows, const QList<QList<qint64>> &newRows) {
    if (oldRows.isEmpty() || newRows.isEmpty()) return std::nullopt;
    const std::optional<JiffyDelta> aggregate = cpuDelta(oldRows.first(), newRows.first());
    if (!aggregate) return std::nullopt;
    CpuUsage usage;
    usage.busy = busyPercent(*aggregate);
    if (oldRows.size() == newRows.size() && newRows.size() >= 2) {
        QList<double> cores;
        bool complete = true;
        for (qsizetype i = 1; i < newRows.size(); ++i) {
            const std::optional<JiffyDelta> d = cpuDelta(oldRows[i], newRows[i]);
            if (!d) {
                complete = false;
                break;
            }
            cores.append(busyPercent(*d));
        }
        if (complete && !cores.isEmpty()) usage.perCore = cores;
    }
    return usage;
}

std::optional<MemoryUsage> parseProcMeminfo(Lines lines) {
    if (!lines) return std::nullopt;
    QHash<QString, qint64> values;
    for (const QString &line : *lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 1) continue;
        const QList<QStringView> rest = splitWhitespace(QStringView(line).mid(colon + 1));
        if (rest.isEmpty()) continue;
        const std::optional<qint64> v = parseInt(rest.first());
        if (!v) continue;
        values.insert(line.left(colon).trimmed(), *v);
    }
    if (values.isEmpty()) return std::nullopt;
    auto get = [&](const char *key) -> std::optional<qint64> {
        const auto it = values.constFind(QLatin1String(key));
        if (it == values.cend()) return std::nullopt;
        return *it;
    };
    MemoryUsage m;
    m.total = get("MemTotal");
    if (m.total) {
        if (const auto available = get("MemAvailable")) {
            if (const auto used = checkedSub(*m.total, *available)) m.used = std::max<qint64>(0, *used);
        } else if (const auto free = get("MemFree")) {
            std::optional<qint64> used = checkedSub(*m.total, *free);
            if (used) used = checkedSub(*used, get("Buffers").value_or(0));
            if (used) used = checkedSub(*used, get("Cached").value_or(0));
            if (used) m.used = std::max<qint64>(0, *used);
        }
    }
    m.swapTotal = get("SwapTotal");
    const auto swapFree = get("SwapFree");
    if (m.swapTotal && swapFree) {
        if (const auto used = checkedSub(*m.swapTotal, *swapFree)) m.swapUsed = std::max<qint64>(0, *used);
    }
    return m;
}

std::optional<LoadAverage> parseLoadAverage(Lines lines) {
    if (!lines) return std::nullopt;
    LoadAverage result;
    bool foundLoad = false;
    for (const QString &raw : *lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (const auto count = parseInt(line)) {
            if (!result.cpuCount) result.cpuCount = count;
            continue;
        }
        if (foundLoad) continue;
        QString cleaned = line;
        cleaned.replace(QLatin1Char('{'), QLatin1Char(' ')).replace(QLatin1Char('}'), QLatin1Char(' '));
        const QList<QStringView> tokens = splitWhitespace(cleaned);
        if (tokens.size() < 3) continue;
        const std::optional<double> first = parseDouble(tokens[0]);
        if (!first) continue;
        result.load1 = first;
        result.load5 = parseDouble(tokens[1]);
        result.load15 = parseDouble(tokens[2]);
        foundLoad = true;
    }
    if (!foundLoad && !result.cpuCount) return std::nullopt;
    return result;
}

std::optional<double> parseProcUptimeSeconds(Lines lines) {
    const std::optional<QString> first = firstNonEmpty(lines);
    if (!first) return std::nullopt;
    const QList<QStringView> tokens = splitWhitespace(*first);
    if (tokens.isEmpty()) return std::nullopt;
    return parseDouble(tokens.first());
}

std::optional<NetTotals> parseProcNetDev(Lines lines) {
    if (!lines) return std::nullopt;
    NetTotals totals;
    bool summed = false;
    for (const QString &line : *lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 1) continue;
        const QStringView name = QStringView(line).first(colon).trimmed();
        if (name.isEmpty() || name.contains(QLatin1Char('|')) || name == QLatin1String("lo")) continue;
        const QList<QStringView> tokens = splitWhitespace(QStringView(line).mid(colon + 1));
        if (tokens.size() < 9) continue;
        const std::optional<qint64> rx = parseInt(tokens[0]);
        const std::optional<qint64> tx = parseInt(tokens[8]);
        if (!rx || !tx) continue;
        const std::optional<qint64> rxSum = checkedAdd(totals.rx, *rx);
        const std::optional<qint64> txSum = checkedAdd(totals.tx, *tx);
        // A sum past the 64-bit range is no figure at all rather than a wrapped one.
        if (!rxSum || !txSum) return std::nullopt;
        totals.rx = *rxSum;
        totals.tx = *txSum;
        summed = true;
    }
    if (!summed) return std::nullopt;
    return totals;
}

std::optional<double> elapsedSeconds(const MetricsSnapshotState &oldState, const MetricsSnapshotState &newState) {
    if (oldState.uptimeSeconds && newState.uptimeSeconds) {
        const double d = *newState.uptimeSeconds - *oldState.uptimeSeconds;
        if (!(d > 0)) return std::nullopt;
        return d;
    }
    const qint64 micros = newState.takenAt.microsecondsSinceEpoch() - oldState.takenAt.microsecondsSinceEpoch();
    if (micros < 1) return std::nullopt;
    return static_cast<double>(micros) / 1'000'000.0;
}

std::optional<NetRate> netRate(const MetricsSnapshotState &oldState, const MetricsSnapshotState &newState,
                               std::optional<double> elapsed) {
    if (!oldState.rxBytes || !oldState.txBytes || !newState.rxBytes || !newState.txBytes) return std::nullopt;
    if (!elapsed || !(*elapsed > 0)) return std::nullopt;
    const std::optional<qint64> rx = checkedSub(*newState.rxBytes, *oldState.rxBytes);
    const std::optional<qint64> tx = checkedSub(*newState.txBytes, *oldState.txBytes);
    if (!rx || !tx || *rx < 0 || *tx < 0) return std::nullopt;
    const std::optional<qint64> rxRate = roundToInt(static_cast<double>(*rx) / *elapsed);
    const std::optional<qint64> txRate = roundToInt(static_cast<double>(*tx) / *elapsed);
    if (!rxRate || !txRate) return std::nullopt;
    return NetRate{*rxRate, *txRate};
}

std::optional<DiskUsage> parseDfRoot(Lines lines) {
    if (!lines) return std::nullopt;
    static const QRegularExpression row(QStringLiteral(R"(^(.+?)\s+(\d+)\s+(\d+)\s+(-?\d+)\s+(\d+)%\s+(.+)$)"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &raw : *lines) {
        const QRegularExpressionMatch m = row.match(raw.trimmed());
        if (!m.hasMatch() || m.capturedView(6).trimmed() != QLatin1String("/")) continue;
        const std::optional<qint64> size = parseInt(m.capturedView(2));
        const std::optional<qint64> used = parseInt(m.capturedView(3));
        if (!size || !used) return std::nullopt;
        return DiskUsage{*size, *used};
    }
    return std::nullopt;
}

}  // namespace metrics_detail

using namespace metrics_detail;

ParseResult parseMetricsBlock(const QString &block, const std::optional<MetricsSnapshotState> &previous, DateTime now) {
    const Sections sections = splitSections(block);
    auto section = [&](const char *name) -> Lines {
        const auto it = sections.constFind(QLatin1String(name));
        return it == sections.cend() ? nullptr : &*it;
    };
    const QString os = firstNonEmpty(section("os")).value_or(QString()).toLower();
    if (os == QLatin1String("windows")) return parseWindowsBlock(sections, now);
    const bool mac = os.startsWith(QLatin1String("darwin"));

    MetricsSnapshotState state;
    state.takenAt = now;
    state.uptimeSeconds = mac ? parseBsdUptimeSeconds(section("uptime")) : parseProcUptimeSeconds(section("uptime"));
    if (!mac) {
        state.cpuRows = parseProcStat(section("stat"));
        if (const auto totals = parseProcNetDev(section("net"))) {
            state.rxBytes = totals->rx;
            state.txBytes = totals->tx;
        }
    }
    if (!previous) return ParseResult{std::nullopt, state};

    HostMetrics m;
    const std::optional<double> elapsed = elapsedSeconds(*previous, state);
    if (const auto disk = parseDfRoot(section("df"))) {
        m.diskTotalKb = disk->total;
        m.diskUsedKb = disk->used;
    }
    const std::optional<MemoryUsage> memory = mac ? parseBsdMemory(section("mem")) : parseProcMeminfo(section("mem"));
    if (memory) {
        m.memTotalKb = memory->total;
        m.memUsedKb = memory->used;
        m.swapTotalKb = memory->swapTotal;
        m.swapUsedKb = memory->swapUsed;
    }
    const std::optional<LoadAverage> load = parseLoadAverage(section("load"));
    if (load) {
        m.load1 = load->load1;
        m.load5 = load->load5;
        m.load15 = load->load15;
    }
    const std::optional<CpuUsage> cpu = mac ? parseBsdCpu(section("stat")) : cpuFromJiffies(previous->cpuRows, state.cpuRows);
    if (cpu) {
        m.cpuPercent = cpu->busy;
        m.perCorePercent = cpu->perCore;
    }
    if (const auto rate = netRate(*previous, state, elapsed)) {
        m.rxBytesPerSec = rate->rx;
        m.txBytesPerSec = rate->tx;
    }
    if (const auto battery = parsePosixBattery(section("batt"))) {
        m.batteryPercent = battery->percent;
        m.batteryCharging = battery->charging;
    }
    m.processes = parsePs(section("ps"), parseSelfPid(section("self")));
    m.temperatureC = hottestCelsius(section("temp"), [](qint64 milli) { return static_cast<double>(milli) / 1000.0; });
    m.tcpEstablished = parsePosixTcpEstablished(section("tcp"));
    m.users = parseWho(section("who"));
    if (load && load->cpuCount) {
        m.cpuCount = load->cpuCount;
    } else if (state.cpuRows.size() >= 2) {
        m.cpuCount = state.cpuRows.size() - 1;
    }
    if (state.uptimeSeconds) {
        if (const auto ms = roundToInt(*state.uptimeSeconds * 1000.0)) m.uptime = std::chrono::milliseconds(*ms);
    }
    return ParseResult{m, state};
}

}  // namespace qo
