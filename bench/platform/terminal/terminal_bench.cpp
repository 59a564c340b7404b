// Throughput of the session terminal for typical output, and the memory its scroll-back takes.

#include "platform/terminal/session_terminal.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstring>
#include <random>

namespace {

constexpr int kColumns = 120;
constexpr int kRows = 40;
// What an SSH read typically hands over at once.
constexpr qsizetype kChunk = 64 * 1024;
constexpr qsizetype kStreamBytes = 16 * 1024 * 1024;

const char *const kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "error:",
                              "warning:", "src/platform/terminal/terminal_emulator.cpp", "0x7ffd", "return",
                              "std::vector<int>", "12345", "done.", "[ok]", "compiling", "linking"};

// Words up to `maxWidth` columns, each followed by a blank; with `coloured`, every third word in a
// colour. Returns the columns used.
int appendWords(QByteArray &s, std::mt19937 &rng, int maxWidth, bool coloured = false) {
    int width = 0;
    while (true) {
        const char *w = kWords[rng() % std::size(kWords)];
        const int len = static_cast<int>(std::strlen(w)) + 1;
        if (width + len > maxWidth) return width;
        if (coloured && rng() % 3 == 0) s += "\x1b[3" + QByteArray::number(1 + rng() % 6) + 'm';
        s += w;
        s += ' ';
        if (coloured) s += "\x1b[0m";
        width += len;
    }
}

// Lines of words, about 60 to 118 columns wide, as a build log or `cat` of a source file shows them.
QByteArray asciiStream() {
    std::mt19937 rng(7);
    QByteArray s;
    s.reserve(kStreamBytes + 256);
    while (s.size() < kStreamBytes) {
        appendWords(s, rng, 60 + static_cast<int>(rng() % 58));
        s += "\r\n";
    }
    return s;
}

// The same text with colours every few words, as `ls --color`, a compiler or `git log` write it.
QByteArray colouredStream() {
    std::mt19937 rng(11);
    QByteArray s;
    s.reserve(kStreamBytes + 256);
    while (s.size() < kStreamBytes) {
        const int words = 6 + static_cast<int>(rng() % 10);
        for (int i = 0; i < words; ++i) {
            switch (rng() % 4) {
            case 0: s += "\x1b[1;3" + QByteArray::number(1 + rng() % 6) + 'm'; break;
            case 1: s += "\x1b[38;5;" + QByteArray::number(rng() % 256) + 'm'; break;
            case 2: s += "\x1b[38;2;" + QByteArray::number(rng() % 256) + ';' + QByteArray::number(rng() % 256) + ";80m"; break;
            default: break;
            }
            s += kWords[rng() % std::size(kWords)];
            s += "\x1b[0m ";
        }
        s += "\r\n";
    }
    return s;
}

// Whole-screen redraws, as top, htop or an editor send them: every row addressed, painted in a few
// colours and cleared to its end.
QByteArray fullScreenStream() {
    std::mt19937 rng(13);
    QByteArray s;
    s.reserve(kStreamBytes + 4096);
    s += "\x1b[?1049h";
    while (s.size() < kStreamBytes) {
        s += "\x1b[H";
        for (int row = 1; row <= kRows; ++row) {
            s += "\x1b[" + QByteArray::number(row) + ";1H";
            s += "\x1b[7m " + QByteArray::number(rng() % 100000).rightJustified(6) + " \x1b[0m ";
            appendWords(s, rng, kColumns - 10, true);
            s += "\x1b[K";
        }
    }
    return s;
}

void runStream(benchmark::State &state, const QByteArray &stream) {
    for (auto _ : state) {
        qo::SessionTerminal terminal(10000, kColumns, kRows);
        for (qsizetype at = 0; at < stream.size(); at += kChunk) {
            terminal.write(stream.constData() + at, static_cast<std::size_t>(std::min(kChunk, stream.size() - at)));
        }
        benchmark::DoNotOptimize(terminal.cursor());
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_TerminalPlainAscii(benchmark::State &state) { runStream(state, asciiStream()); }
BENCHMARK(BM_TerminalPlainAscii)->Unit(benchmark::kMillisecond);

void BM_TerminalColouredOutput(benchmark::State &state) { runStream(state, colouredStream()); }
BENCHMARK(BM_TerminalColouredOutput)->Unit(benchmark::kMillisecond);

void BM_TerminalFullScreenUpdates(benchmark::State &state) { runStream(state, fullScreenStream()); }
BENCHMARK(BM_TerminalFullScreenUpdates)->Unit(benchmark::kMillisecond);

// Short lines, as `seq` writes them: every line scrolls the screen.
void BM_TerminalShortLines(benchmark::State &state) {
    QByteArray stream;
    for (int i = 1; stream.size() < kStreamBytes; ++i) stream += QByteArray::number(i) + "\r\n";
    runStream(state, stream);
}
BENCHMARK(BM_TerminalShortLines)->Unit(benchmark::kMillisecond);

// Memory of 10,000 scroll-back lines of 120 columns: full lines of text, plain and coloured.
void scrollbackMemory(benchmark::State &state, bool coloured) {
    std::mt19937 rng(17);
    QByteArray lines;
    for (int i = 0; i < 10000; ++i) {
        const int width = appendWords(lines, rng, kColumns, coloured);
        lines += QByteArray(kColumns - width, '.') + "\r\n";
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        qo::SessionTerminal terminal(10000 + kRows, kColumns, kRows);
        terminal.write(lines);
        terminal.write(QByteArray(kRows, '\n'));
        bytes = terminal.scrollbackMemoryBytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MiB_per_10k_lines"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["bytes_per_line"] = static_cast<double>(bytes) / 10000.0;
}

void BM_ScrollbackMemoryPlain(benchmark::State &state) { scrollbackMemory(state, false); }
BENCHMARK(BM_ScrollbackMemoryPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollbackMemoryColoured(benchmark::State &state) { scrollbackMemory(state, true); }
BENCHMARK(BM_ScrollbackMemoryColoured)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
