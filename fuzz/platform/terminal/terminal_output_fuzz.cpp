// What a remote program writes reaches the terminal unfiltered: any bytes, split anywhere, must be
// taken without a crash or a hang, and the terminal must end up the same however the bytes were split
// (a split stream takes libvterm's path where a whole one takes the direct path for plain text).
//
// Input: two bytes choose the size, one byte seeds the split sizes, the rest is the output stream.
#include "platform/terminal/terminal_emulator.h"
#include "platform/terminal/terminal_snapshot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const int columns = 1 + data[0] % 40;
    const int rows = 1 + data[1] % 12;
    std::uint32_t seed = data[2];
    const char *stream = reinterpret_cast<const char *>(data + 3);
    const std::size_t len = size - 3;

    qo::TerminalEmulator whole(rows + 20, columns, rows);
    qo::TerminalEmulator split(rows + 20, columns, rows);
    QString wholeInput;
    QString splitInput;
    QStringList wholeOsc;
    QStringList splitOsc;
    whole.onInput = [&](const QString &s) { wholeInput += s; };
    split.onInput = [&](const QString &s) { splitInput += s; };
    whole.onPrivateOsc = [&](const QString &code, const QStringList &args) { wholeOsc << code << args; };
    split.onPrivateOsc = [&](const QString &code, const QStringList &args) { splitOsc << code << args; };

    // Bytes [from, to) go to `whole` at once and to `split` in pieces of 1 to 7 bytes.
    const auto feed = [&](std::size_t from, std::size_t to) {
        whole.write(stream + from, to - from);
        for (std::size_t at = from; at < to;) {
            seed = seed * 1103515245u + 12345u;
            const std::size_t chunk = std::min<std::size_t>(1 + (seed >> 16) % 7, to - at);
            split.write(stream + at, chunk);
            at += chunk;
        }
    };
    // Both see the same resize at the middle of the stream.
    const std::size_t middle = len / 2;
    feed(0, middle);
    const int newColumns = 1 + (data[0] / 40) % 40;
    const int newRows = 1 + (data[1] / 12) % 12;
    whole.resize(newColumns, newRows);
    split.resize(newColumns, newRows);
    feed(middle, len);

    const QStringList a = qo::test::snapshot(whole);
    const QStringList b = qo::test::snapshot(split);
    if (a != b || wholeInput != splitInput || wholeOsc != splitOsc) {
        for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
            const QString x = i < a.size() ? a[i] : QString();
            const QString y = i < b.size() ? b[i] : QString();
            if (x != y) {
                std::fprintf(stderr, "line %lld differs:\n whole: %s\n split: %s\n", static_cast<long long>(i),
                             qPrintable(x), qPrintable(y));
                break;
            }
        }
        std::abort();
    }
    (void)whole.bufferText();
    return 0;
}
