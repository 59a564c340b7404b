// The text tools against the programs people would otherwise use, side by side in one run:
// - a file's four digests (MD5, SHA-1, SHA-256, SHA-512 side by side) against `sha256sum` alone on
//   the same file (target: at most 1.2× its time; QO_BENCH_HASH_MIB sets the size, 1024 by default);
// - every format pair at 10 KB, 100 KB and 1 MB (target: 100 KB within 50 ms);
// - pretty JSON of 1 MB against `jq .`, and YAML → JSON of 1 MB against python3's yaml C loader
//   with json.dumps;
// - one JWT decode and one timestamp parse (target: within 50 µs each).
// Counters: ms (or us) is our median; peer_ms the peer's; ratio ours / peer.

#include "utils/tools/format_conv.h"
#include "utils/tools/hasher.h"
#include "utils/tools/jwt_decoder.h"
#include "utils/tools/encoders.h"
#include "utils/tools/timestamp_conv.h"

#include "support/stats.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using qo::Fmt;

// A config-like JSON document of about `bytes` bytes: servers with names, ports, tags and flags.
QString jsonDocument(int bytes) {
    QString out = QStringLiteral("{\"servers\": [");
    for (int i = 0; out.size() < bytes; ++i) {
        if (i) out += QLatin1Char(',');
        out += QStringLiteral("{\"name\": \"host-%1\", \"port\": %2, \"weight\": %3.5, \"tags\": [\"web\", \"eu-%4\"], "
                              "\"enabled\": %5, \"notes\": \"rack %1, row %4\"}")
                   .arg(i)
                   .arg(1000 + i % 60000)
                   .arg(i % 10)
                   .arg(i % 7)
                   .arg(i % 2 ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return out + QStringLiteral("]}");
}

double msOf(const std::function<void()> &work, int rounds) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        samples.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return qo::bench::median(samples);
}

double peerMs(const QString &program, const QStringList &arguments, const QString &inputFile, int rounds) {
    return msOf(
        [&] {
            QProcess p;
            if (!inputFile.isEmpty()) p.setStandardInputFile(inputFile);
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(program, arguments);
            p.waitForFinished(-1);
        },
        rounds);
}

void BM_HashFileAgainstSha256sum(benchmark::State &state) {
    const qint64 mib = qEnvironmentVariableIntValue("QO_BENCH_HASH_MIB") > 0 ? qEnvironmentVariableIntValue("QO_BENCH_HASH_MIB") : 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
        for (qint64 i = 0; i < mib; ++i) f.write(block);
    }
    for (auto _ : state) {
        const double ours = msOf(
            [&] {
                QFile f(path);
                f.open(QIODevice::ReadOnly);
                benchmark::DoNotOptimize(qo::Hasher::hashStreamAll([&f]() -> std::optional<QByteArray> {
                    QByteArray chunk = f.read(1 << 20);
                    if (chunk.isEmpty()) return std::nullopt;
                    return chunk;
                }));
            },
            3);
        const double peer = peerMs(QStringLiteral("sha256sum"), {path}, {}, 3);
        state.counters["ms"] = ours;
        state.counters["peer_ms"] = peer;
        state.counters["ratio"] = ours / peer;
        state.counters["MiB"] = double(mib);
    }
}
BENCHMARK(BM_HashFileAgainstSha256sum)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State &state) {
    const int bytes = int(state.range(0));
    const auto source = Fmt(state.range(1));
    const auto target = Fmt(state.range(2));
    const QString input = source == Fmt::json ? jsonDocument(bytes)
                                              : qo::FormatConv::convert(jsonDocument(bytes), Fmt::json, true, source);
    for (auto _ : state) {
        const double ms = msOf([&] { benchmark::DoNotOptimize(qo::FormatConv::convert(input, source, true, target)); }, 5);
        state.counters["ms"] = ms;
    }
    state.SetLabel((qo::fmtDisplayName(source) + QStringLiteral("→") + qo::fmtDisplayName(target)).toStdString());
}
BENCHMARK(BM_Convert)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1, 2, 3}, {0, 1, 2, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_PrettyJsonAgainstJq(benchmark::State &state) {
    QTemporaryDir dir;
    const QString input = jsonDocument(1'000'000);
    const QString path = dir.filePath(QStringLiteral("doc.json"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(input.toUtf8());
    f.close();
    for (auto _ : state) {
        const double ours = msOf([&] { benchmark::DoNotOptimize(qo::FormatConv::convert(input, Fmt::json, true, Fmt::json)); }, 5);
        const double peer = peerMs(QStringLiteral("jq"), {QStringLiteral(".")}, path, 5);
        state.counters["ms"] = ours;
        state.counters["peer_ms"] = peer;
        state.counters["ratio"] = ours / peer;
    }
}
BENCHMARK(BM_PrettyJsonAgainstJq)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_YamlToJsonAgainstPython(benchmark::State &state) {
    QTemporaryDir dir;
    const QString yaml = qo::FormatConv::convert(jsonDocument(1'000'000), Fmt::json, true, Fmt::yaml);
    const QString path = dir.filePath(QStringLiteral("doc.yaml"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(yaml.toUtf8());
    f.close();
    for (auto _ : state) {
        const double ours = msOf([&] { benchmark::DoNotOptimize(qo::FormatConv::convert(yaml, Fmt::yaml, false, Fmt::json)); }, 3);
        // The interpreter's own start-up is measured apart and taken off.
        const double start = peerMs(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import yaml, json")}, {}, 3);
        const double peer = peerMs(QStringLiteral("python3"),
                                   {QStringLiteral("-c"), QStringLiteral("import sys, yaml, json; "
                                                                          "print(json.dumps(yaml.load(sys.stdin, Loader=yaml.CSafeLoader)))")},
                                   path, 3) -
                            start;
        state.counters["ms"] = ours;
        state.counters["peer_ms"] = peer;
        state.counters["ratio"] = ours / peer;
    }
}
BENCHMARK(BM_YamlToJsonAgainstPython)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JwtDecode(benchmark::State &state) {
    const QString token = QStringLiteral("Bearer ") + qo::Encoders::toBase64Url(QStringLiteral("{\"alg\":\"RS256\",\"kid\":\"k1\"}")) +
                          QLatin1Char('.') +
                          qo::Encoders::toBase64Url(QStringLiteral(
                              "{\"sub\":\"1234567890\",\"name\":\"Deploy bot\",\"iat\":1724600000,\"exp\":1724700000,"
                              "\"scope\":[\"read\",\"write\"]}")) +
                          QStringLiteral(".c2lnbmF0dXJlLWJ5dGVzLWhlcmU");
    for (auto _ : state) benchmark::DoNotOptimize(qo::JwtDecoder::decode(token));
}
BENCHMARK(BM_JwtDecode)->Unit(benchmark::kMicrosecond);

void BM_TimestampParse(benchmark::State &state) {
    const QString texts[] = {QStringLiteral("1724680800123"), QStringLiteral("2024-08-26T14:00:00.123456+05:45")};
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qo::TimestampConv::parse(texts[i++ & 1]));
}
BENCHMARK(BM_TimestampParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
