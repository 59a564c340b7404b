// Terminal speed as a user sees it, through the real window: this program, xterm (fastScroll) and
// Konsole side by side on one Xvfb, each running the same commands in a visible window of 140 x 44
// cells, rounds alternating who goes first. Everything is read back from the X server:
//  - cat of a mixed text file (colour escapes, long lines) and `seq 1 3000000`: from the command's
//    start until the marker the script prints after it (the whole screen erased in magenta) is in
//    the window's pixels; MB/s, and the terminal process's CPU time per MB;
//  - key to echo: XTest key events (a letter, then BackSpace, each echoed by the pseudo terminal),
//    until the row of the echo changes in the window's pixels; p50 and p99;
//  - start to first painted frame: from the process's start to the MapNotify of its window, and to
//    the first frame with something drawn in it; for this program also with a large Documents folder
//    (500 connections, 100,000 journal entries), with its resident memory at that moment.
// `make bench` installs xterm and konsole. Options: --rounds N (5), --megabytes N (100),
// --keys N (100), --only ours,xterm,konsole.
#include "support/documents_data.h"
#include "support/keyring_fixture.h"
#include "support/stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr int kColumns = 140;
constexpr int kRows = 44;
constexpr qint64 kTimeoutMs = 600000;

struct Options {
    int rounds = 5;
    int megabytes = 100;
    int keys = 100;
    QStringList only{QStringLiteral("ours"), QStringLiteral("xterm"), QStringLiteral("konsole")};
};

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU time (user + system) of one process, in milliseconds.
double cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the file; the list starts at field 3.
    return (f.value(11).toDouble() + f.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double rssMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// A private X server with a black root window, so a window that has drawn nothing yet is uniform.
class Xserver {
public:
    Xserver() {
        for (int attempt = 0; attempt < 10 && m_display < 0; ++attempt) {
            const int n = 100 + static_cast<int>(QRandomGenerator::global()->bounded(800));
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
            m_process.start(QStringLiteral("Xvfb"),
                            {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1920x1200x24"), QStringLiteral("-br"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
            if (!m_process.waitForStarted(10000)) continue;
            for (int i = 0; i < 500 && m_process.state() == QProcess::Running; ++i) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    m_display = n;
                    break;
                }
                QThread::msleep(20);
            }
        }
    }
    ~Xserver() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    QString name() const { return QStringLiteral(":%1").arg(m_display); }
    bool ok() const { return m_display > 0; }

private:
    QProcess m_process;
    int m_display = -1;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class XClient {
public:
    explicit XClient(const QString &display) {
        m_d = XOpenDisplay(display.toLocal8Bit().constData());
        if (!m_d) return;
        m_root = DefaultRootWindow(m_d);
        XSelectInput(m_d, m_root, SubstructureNotifyMask);
        XSync(m_d, False);
        int ev, err, major, minor;
        m_xtest = XTestQueryExtension(m_d, &ev, &err, &major, &minor);
    }
    ~XClient() {
        if (m_d) XCloseDisplay(m_d);
    }
    bool ok() const { return m_d && m_xtest; }
    Display *display() const { return m_d; }

    void drain() {
        while (XPending(m_d)) {
            XEvent e;
            XNextEvent(m_d, &e);
        }
    }
    // Waits for the next top-level window to be mapped; its id and the time it was seen.
    std::optional<std::pair<Window, double>> waitForMap(double deadlineMs, const std::function<bool()> &alive) {
        while (nowMs() < deadlineMs && alive()) {
            while (XPending(m_d)) {
                XEvent e;
                XNextEvent(m_d, &e);
                if (e.type == MapNotify && e.xmap.event == m_root && !e.xmap.override_redirect) {
                    return std::pair{e.xmap.window, nowMs()};
                }
            }
            usleep(200);
        }
        return std::nullopt;
    }
    Rect geometry(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(m_d, w, &a);
        return {0, 0, a.width, a.height};
    }
    // The pixels of an area of a window (0xRRGGBB each); empty when it could not be read.
    std::vector<quint32> grab(Window w, const Rect &r) {
        std::vector<quint32> out;
        XImage *img = XGetImage(m_d, w, r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
        if (!img) return out;
        out.resize(size_t(r.w) * r.h);
        if (img->bits_per_pixel == 32) {
            for (int y = 0; y < r.h; ++y) {
                const auto *row = reinterpret_cast<const quint32 *>(img->data + y * img->bytes_per_line);
                for (int x = 0; x < r.w; ++x) out[size_t(y) * r.w + x] = row[x] & 0xffffff;
            }
        } else {
            for (int y = 0; y < r.h; ++y)
                for (int x = 0; x < r.w; ++x) out[size_t(y) * r.w + x] = XGetPixel(img, x, y) & 0xffffff;
        }
        XDestroyImage(img);
        return out;
    }
    quint32 pixel(Window w, int x, int y) {
        const auto p = grab(w, {x, y, 1, 1});
        return p.empty() ? 0 : p[0];
    }
    void focus(Window w, const Rect &view) {
        XRaiseWindow(m_d, w);
        XTestFakeMotionEvent(m_d, -1, view.x + view.w / 2, view.y + view.h / 2, 0);
        XSetInputFocus(m_d, w, RevertToPointerRoot, CurrentTime);
        XSync(m_d, False);
    }
    void key(KeySym sym, bool control = false) {
        const KeyCode code = XKeysymToKeycode(m_d, sym);
        const KeyCode ctrl = XKeysymToKeycode(m_d, XK_Control_L);
        if (control) XTestFakeKeyEvent(m_d, ctrl, True, 0);
        XTestFakeKeyEvent(m_d, code, True, 0);
        XTestFakeKeyEvent(m_d, code, False, 0);
        if (control) XTestFakeKeyEvent(m_d, ctrl, False, 0);
        XFlush(m_d);
    }

private:
    Display *m_d = nullptr;
    Window m_root = 0;
    bool m_xtest = false;
};

bool isMarker(quint32 p) {
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    return r > 200 && g < 80 && b > 200;
}

// The benchmark's shell: it runs the commands written to its pipe, one per line.
QByteArray scriptText(const QString &dir) {
    return QStringLiteral(R"(#!/bin/sh
dir='%1'
mark() { printf '\033[48;5;201m\033[2J\033[H\033[0m'; }
printf '\033[?25l\033[?12lready\n'
while :; do
  read -r cmd < "$dir/cmd" || continue
  case "$cmd" in
    clear) printf '\033[0m\033[2J\033[H\033[?25l' ;;
    cat) cat "$dir/mixed.txt"; mark ;;
    seq) seq 1 3000000; mark ;;
    echo) printf '\033[0m\033[2J\033[H\033[?25l'; stty icanon echo echoe; cat > /dev/null; mark ;;
    quit) exit 0 ;;
  esac
done
)")
        .arg(dir)
        .toUtf8();
}

// About `megabytes` MB of text as build logs and listings look: words, paths and numbers, a third
// of the words in colour, lines from a few columns up to several screen widths.
void writeMixedText(const QString &path, int megabytes) {
    static const char *const kWords[] = {"the",
                                         "quick",
                                         "brown",
                                         "fox",
                                         "jumps",
                                         "over",
                                         "lazy",
                                         "dog",
                                         "error:",
                                         "warning:",
                                         "src/platform/terminal/terminal_emulator.cpp",
                                         "0x7ffd",
                                         "return",
                                         "std::vector<int>",
                                         "12345",
                                         "done.",
                                         "[ok]",
                                         "compiling",
                                         "linking",
                                         "Ünïcödé",
                                         "→"};
    std::mt19937 rng(43);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    QByteArray chunk;
    qint64 written = 0;
    const qint64 total = qint64(megabytes) * 1000 * 1000;
    while (written < total) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) {
            const int width = (rng() % 10 == 0) ? 200 + int(rng() % 400) : 10 + int(rng() % 120);
            int used = 0;
            while (used < width) {
                const char *w = kWords[rng() % std::size(kWords)];
                if (rng() % 3 == 0) {
                    chunk += "\033[" + QByteArray::number(31 + rng() % 7) + "m";
                    chunk += w;
                    chunk += "\033[0m ";
                } else {
                    chunk += w;
                    chunk += ' ';
                }
                used += int(std::strlen(w)) + 1;
            }
            chunk += '\n';
        }
        f.write(chunk.left(int(std::min<qint64>(chunk.size(), total - written))));
        written += std::min<qint64>(chunk.size(), total - written);
    }
}

struct Sample {
    std::vector<double> catMs, seqMs, catCpu, seqCpu, echo, startMap, startPaint, largeMap, largePaint, largeRss;
};

class Bench {
public:
    Bench(Options o, XClient &x, QString display, QString dir)
        : m_o(std::move(o)), m_x(x), m_display(std::move(display)), m_dir(std::move(dir)) {}

    QString hostPath() const {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/terminal_window_host");
    }

    // Starts one terminal running the benchmark's shell; its window and where the terminal's cells are.
    bool launch(const QString &kind, QProcess &p, Window &win, Rect &view, const QString &documents = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir + QStringLiteral("/runtime"));
        const QString script = m_dir + QStringLiteral("/shell.sh");
        QString program;
        QStringList args;
        if (kind == u"ours") {
            program = hostPath();
            env.insert(QStringLiteral("QO_BENCH_SHELL"), script);
            env.insert(QStringLiteral("QO_BENCH_COLUMNS"), QString::number(kColumns));
            env.insert(QStringLiteral("QO_BENCH_ROWS"), QString::number(kRows));
            env.insert(QStringLiteral("QO_DOCUMENTS_DIR"), documents.isEmpty() ? m_dir + "/documents" : documents);
        } else if (kind == u"xterm") {
            program = QStringLiteral("xterm");
            args = {QStringLiteral("-geometry"), QStringLiteral("%1x%2+0+0").arg(kColumns).arg(kRows),
                    QStringLiteral("-xrm"),      QStringLiteral("XTerm*fastScroll: true"),
                    QStringLiteral("-fa"),       QStringLiteral("DejaVu Sans Mono"),
                    QStringLiteral("-fs"),       QStringLiteral("10"),
                    QStringLiteral("-e"),        script};
        } else {
            program = QStringLiteral("konsole");
            args = {QStringLiteral("--separate"),
                    QStringLiteral("--hide-menubar"),
                    QStringLiteral("--hide-tabbar"),
                    QStringLiteral("-p"),
                    QStringLiteral("TerminalColumns=%1").arg(kColumns),
                    QStringLiteral("-p"),
                    QStringLiteral("TerminalRows=%1").arg(kRows),
                    QStringLiteral("-p"),
                    QStringLiteral("Font=DejaVu Sans Mono,10,-1,5,50,0,0,0,0,0"),
                    QStringLiteral("-e"),
                    script};
        }
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        m_x.drain();
        p.start(program, args);
        p.waitForStarted(10000);
        const auto mapped = m_x.waitForMap(nowMs() + 30000, [&] { return p.state() != QProcess::NotRunning; });
        if (!mapped) {
            std::fprintf(stderr, "%s: no window was mapped\n", qPrintable(kind));
            return false;
        }
        win = mapped->first;
        if (kind == u"ours") {
            // The host says where the view is once the terminal has its size.
            QByteArray out;
            const double deadline = nowMs() + 30000;
            while (!out.contains('\n') && nowMs() < deadline && p.state() == QProcess::Running) {
                p.waitForReadyRead(50);
                out += p.readAllStandardOutput();
            }
            const QList<QByteArray> f = out.trimmed().split(' ');
            if (f.size() != 5) {
                std::fprintf(stderr, "%s: the view's place was not reported (%s, %d, %s)\n", qPrintable(kind),
                             out.constData(), int(p.state()), p.readAllStandardError().constData());
                return false;
            }
            view = {f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()};
        } else {
            const Rect g = m_x.geometry(win);
            // The cells fill the window but for a few pixels of border (and Konsole's scroll bar).
            view = {4, 4, g.w - 24, g.h - 8};
        }
        if (!waitForCommandPipe(30000)) {
            std::fprintf(stderr, "%s: the shell did not start\n", qPrintable(kind));
            return false;
        }
        return true;
    }

    // The shell reads its pipe: a command can be written.
    bool waitForCommandPipe(int ms) {
        const double deadline = nowMs() + ms;
        while (nowMs() < deadline) {
            const int fd = ::open((m_dir + "/cmd").toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                // That open was a command of its own (an empty line the shell skips); wait for the next read.
                usleep(20000);
                return true;
            }
            usleep(2000);
        }
        return false;
    }
    bool command(const QByteArray &cmd) {
        const double deadline = nowMs() + 30000;
        while (nowMs() < deadline) {
            const int fd = ::open((m_dir + "/cmd").toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                const QByteArray line = cmd + '\n';
                [[maybe_unused]] auto n = ::write(fd, line.constData(), line.size());
                ::close(fd);
                return true;
            }
            usleep(500);
        }
        return false;
    }

    std::vector<QPoint> probes(const Rect &v) const {
        return {{v.x + v.w / 2, v.y + v.h / 2}, {v.x + v.w / 4, v.y + v.h / 4}, {v.x + 3 * v.w / 4, v.y + 3 * v.h / 4}};
    }
    bool markerShown(Window w, const Rect &v) {
        for (const QPoint &p : probes(v))
            if (!isMarker(m_x.pixel(w, p.x(), p.y()))) return false;
        return true;
    }
    bool waitMarker(Window w, const Rect &v, bool shown, double deadlineMs) {
        while (nowMs() < deadlineMs) {
            if (markerShown(w, v) == shown) return true;
            usleep(500);
        }
        return false;
    }

    // Time of one output command until its marker is in the window; with the terminal's CPU time.
    std::optional<std::pair<double, double>> timeOutput(QProcess &p, Window w, const Rect &v, const QByteArray &cmd) {
        if (!command("clear") || !waitMarker(w, v, false, nowMs() + 30000)) return std::nullopt;
        usleep(200000);
        const double cpu0 = cpuMs(p.processId());
        const double t0 = nowMs();
        if (!command(cmd)) return std::nullopt;
        if (!waitMarker(w, v, true, t0 + kTimeoutMs)) return std::nullopt;
        const double t1 = nowMs();
        return std::pair{t1 - t0, cpuMs(p.processId()) - cpu0};
    }

    // Key to echo: a letter, then BackSpace, each time until the echo's row changed in the window.
    bool timeEcho(Window w, const Rect &v, std::vector<double> &out) {
        if (!command("clear") || !waitMarker(w, v, false, nowMs() + 30000)) return false;
        if (!command("echo")) return false;
        usleep(300000);
        m_x.focus(w, v);
        usleep(100000);
        // Where the echo shows: the rows that change when a first letter is typed.
        const std::vector<quint32> before = m_x.grab(w, v);
        m_x.key(XK_x);
        std::vector<quint32> after;
        const double deadline = nowMs() + 5000;
        do {
            usleep(2000);
            after = m_x.grab(w, v);
        } while (after == before && nowMs() < deadline);
        if (after == before || after.empty()) return false;
        int top = v.h, bottom = -1;
        for (int y = 0; y < v.h; ++y)
            for (int x = 0; x < v.w; ++x)
                if (before[size_t(y) * v.w + x] != after[size_t(y) * v.w + x]) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        const Rect strip{v.x, v.y + top, v.w, bottom - top + 1};
        usleep(100000);
        m_x.key(XK_BackSpace);
        usleep(100000);
        std::mt19937 rng(7);
        for (int i = 0; i < m_o.keys; ++i) {
            const std::vector<quint32> base = m_x.grab(w, strip);
            const double t0 = nowMs();
            m_x.key(i % 2 == 0 ? XK_x : XK_BackSpace);
            bool seen = false;
            while (nowMs() - t0 < 2000) {
                if (m_x.grab(w, strip) != base) {
                    seen = true;
                    break;
                }
                usleep(100);
            }
            if (seen) out.push_back(nowMs() - t0);
            // The view is idle again before the next key, as between a person's keystrokes.
            usleep(40000 + rng() % 40000);
        }
        m_x.key(XK_Return);
        m_x.key(XK_d, true);
        return waitMarker(w, v, true, nowMs() + 10000);
    }

    void stop(QProcess &p) {
        command("quit");
        if (!p.waitForFinished(5000)) {
            p.terminate();
            if (!p.waitForFinished(5000)) p.kill();
        }
        p.waitForFinished(2000);
    }

    void runTerminal(const QString &kind, Sample &s) {
        QProcess p;
        Window w = 0;
        Rect v;
        if (!launch(kind, p, w, v)) {
            std::fprintf(stderr, "%s: did not start\n", qPrintable(kind));
            p.kill();
            p.waitForFinished(3000);
            return;
        }
        usleep(500000);
        if (auto r = timeOutput(p, w, v, "cat")) {
            s.catMs.push_back(r->first);
            s.catCpu.push_back(r->second);
        } else {
            std::fprintf(stderr, "%s: cat timed out\n", qPrintable(kind));
        }
        if (auto r = timeOutput(p, w, v, "seq")) {
            s.seqMs.push_back(r->first);
            s.seqCpu.push_back(r->second);
        } else {
            std::fprintf(stderr, "%s: seq timed out\n", qPrintable(kind));
        }
        if (!timeEcho(w, v, s.echo)) std::fprintf(stderr, "%s: echo failed\n", qPrintable(kind));
        stop(p);
    }

    // Start to MapNotify and to the first frame with anything drawn in the window.
    void runStart(const QString &kind, bool large, Sample &s) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QString program;
        QStringList args;
        const QString script = m_dir + QStringLiteral("/shell.sh");
        if (kind == u"ours") {
            program = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/quillorbit");
            if (!QFile::exists(program)) program = QStringLiteral(QO_BIN_DIR "/quillorbit");
            env.insert(QStringLiteral("QO_DOCUMENTS_DIR"), large ? m_dir + "/large" : m_dir + "/empty");
        } else if (kind == u"xterm") {
            program = QStringLiteral("xterm");
            args = {QStringLiteral("-geometry"), QStringLiteral("%1x%2+0+0").arg(kColumns).arg(kRows),
                    QStringLiteral("-fa"),       QStringLiteral("DejaVu Sans Mono"),
                    QStringLiteral("-fs"),       QStringLiteral("10"),
                    QStringLiteral("-e"),        script};
        } else {
            program = QStringLiteral("konsole");
            args = {QStringLiteral("--separate"),
                    QStringLiteral("--hide-menubar"),
                    QStringLiteral("--hide-tabbar"),
                    QStringLiteral("-p"),
                    QStringLiteral("TerminalColumns=%1").arg(kColumns),
                    QStringLiteral("-p"),
                    QStringLiteral("TerminalRows=%1").arg(kRows),
                    QStringLiteral("-e"),
                    script};
        }
        QProcess p;
        p.setProcessEnvironment(env);
        m_x.drain();
        const double t0 = nowMs();
        p.start(program, args);
        const auto mapped = m_x.waitForMap(t0 + 30000, [&] { return p.state() != QProcess::NotRunning; });
        if (mapped) {
            const Window w = mapped->first;
            const Rect g = m_x.geometry(w);
            // Every other pixel row and column: a drawn frame has text and lines somewhere.
            double painted = -1;
            while (nowMs() - t0 < 30000) {
                const std::vector<quint32> img = m_x.grab(w, g);
                if (!img.empty() && std::any_of(img.begin(), img.end(), [&](quint32 v) { return v != img[0]; })) {
                    painted = nowMs();
                    break;
                }
                usleep(500);
            }
            if (painted > 0) {
                auto &map = large ? s.largeMap : s.startMap;
                auto &paint = large ? s.largePaint : s.startPaint;
                map.push_back(mapped->second - t0);
                paint.push_back(painted - t0);
                if (large) s.largeRss.push_back(rssMb(p.processId()));
            }
        }
        // The program leaves through its normal shutdown path, xterm and Konsole when their shell ends.
        if (kind != u"ours") command("quit");
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        if (!p.waitForFinished(5000)) p.kill();
        p.waitForFinished(2000);
        // Nothing of it is left on the screen for the next one.
        usleep(200000);
    }

    Options m_o;
    XClient &m_x;
    QString m_display;
    QString m_dir;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); ++i) {
        if (a[i] == u"--rounds") o.rounds = a[i + 1].toInt();
        if (a[i] == u"--megabytes") o.megabytes = a[i + 1].toInt();
        if (a[i] == u"--keys") o.keys = a[i + 1].toInt();
        if (a[i] == u"--only") o.only = a[i + 1].split(u',');
    }
    for (const QString &k : o.only) {
        if (k != u"ours" && QStandardPaths::findExecutable(k).isEmpty()) {
            std::fprintf(stderr, "%s is not installed (make bench installs it)\n", qPrintable(k));
            return 1;
        }
    }
    // A session bus with a Secret Service, as a desktop has; xterm and Konsole get the same one.
    qo::test::KeyringFixture desktop;
    if (!desktop.isReady()) {
        std::fprintf(stderr, "no desktop session: %s\n", qPrintable(desktop.error()));
        return 1;
    }
    Xserver xserver;
    if (!xserver.ok()) {
        std::fputs("Xvfb did not start\n", stderr);
        return 1;
    }
    XClient x(xserver.name());
    if (!x.ok()) {
        std::fputs("no X connection with XTest\n", stderr);
        return 1;
    }
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(dir.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(dir.path()).mkpath(QStringLiteral("documents"));
    QDir(dir.path()).mkpath(QStringLiteral("empty"));
    QDir(dir.path()).mkpath(QStringLiteral("large"));
    if (::mkfifo((dir.path() + "/cmd").toLocal8Bit().constData(), 0600) != 0) return 1;
    {
        QFile s(dir.path() + "/shell.sh");
        s.open(QIODevice::WriteOnly);
        s.write(scriptText(dir.path()));
        s.close();
        s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    std::fprintf(stderr, "writing %d MB of mixed text, seeding a large Documents folder...\n", o.megabytes);
    writeMixedText(dir.path() + "/mixed.txt", o.megabytes);
    const double catMb = double(QFileInfo(dir.path() + "/mixed.txt").size()) / 1e6;
    double seqBytes = 0;
    for (int i = 1; i <= 3000000; ++i) seqBytes += QByteArray::number(i).size() + 1;
    const double seqMb = seqBytes / 1e6;
    const bool withOurs = o.only.contains(QStringLiteral("ours"));
    if (withOurs) qo::bench::seedLargeDocuments(dir.path() + "/large");

    Bench bench(o, x, xserver.name(), dir.path());
    std::map<QString, Sample> samples;
    // One start of each first, unmeasured: page cache and the boxes of an empty folder.
    for (const QString &k : o.only) {
        Sample warm;
        bench.runStart(k, false, warm);
        if (k == u"ours") bench.runStart(k, true, warm);
    }
    for (int round = 0; round < o.rounds; ++round) {
        QStringList order = o.only;
        std::rotate(order.begin(), order.begin() + (round % order.size()), order.end());
        std::fprintf(stderr, "round %d of %d: %s\n", round + 1, o.rounds, qPrintable(order.join(u' ')));
        for (const QString &k : order) {
            bench.runStart(k, false, samples[k]);
            if (k == u"ours") bench.runStart(k, true, samples[k]);
        }
        for (const QString &k : order) bench.runTerminal(k, samples[k]);
    }

    using qo::bench::median;
    std::printf("\n%d rounds, %dx%d cells; cat %.1f MB, seq %.1f MB; medians\n\n", o.rounds, kColumns, kRows, catMb,
                seqMb);
    std::printf("| work | %s |\n|---|%s\n", qPrintable(o.only.join(QStringLiteral(" | "))),
                qPrintable(QStringLiteral("---|").repeated(o.only.size())));
    auto row = [&](const char *name, auto value) {
        std::printf("| %s |", name);
        for (const QString &k : o.only) std::printf(" %s |", qPrintable(value(samples[k])));
        std::printf("\n");
    };
    auto mbps = [](const std::vector<double> &ms, double mb) {
        std::vector<double> r;
        for (double t : ms) r.push_back(mb / (t / 1000.0));
        return r;
    };
    auto num = [](double v, int prec = 1) { return QString::number(v, 'f', prec); };
    row("cat MB/s",
        [&](Sample &s) { return s.catMs.empty() ? QStringLiteral("–") : num(median(mbps(s.catMs, catMb))); });
    row("cat CPU ms per MB",
        [&](Sample &s) { return s.catCpu.empty() ? QStringLiteral("–") : num(median(s.catCpu) / catMb, 0); });
    row("seq MB/s",
        [&](Sample &s) { return s.seqMs.empty() ? QStringLiteral("–") : num(median(mbps(s.seqMs, seqMb)), 2); });
    row("seq CPU ms per MB",
        [&](Sample &s) { return s.seqCpu.empty() ? QStringLiteral("–") : num(median(s.seqCpu) / seqMb, 0); });
    row("key to echo p50 ms",
        [&](Sample &s) { return s.echo.empty() ? QStringLiteral("–") : num(percentile(s.echo, 0.5), 2); });
    row("key to echo p99 ms",
        [&](Sample &s) { return s.echo.empty() ? QStringLiteral("–") : num(percentile(s.echo, 0.99), 2); });
    row("start to MapNotify ms",
        [&](Sample &s) { return s.startMap.empty() ? QStringLiteral("–") : num(median(s.startMap), 0); });
    row("start to first frame ms",
        [&](Sample &s) { return s.startPaint.empty() ? QStringLiteral("–") : num(median(s.startPaint), 0); });
    row("large home: first frame ms",
        [&](Sample &s) { return s.largePaint.empty() ? QStringLiteral("–") : num(median(s.largePaint), 0); });
    row("large home: RSS MiB at first frame",
        [&](Sample &s) { return s.largeRss.empty() ? QStringLiteral("–") : num(median(s.largeRss), 0); });

    // Ratios of ours against the faster of the others (above 1: ours is ahead), from the medians.
    if (withOurs && o.only.size() > 1) {
        Sample &ours = samples[QStringLiteral("ours")];
        auto best = [&](auto pick, bool higherIsBetter) {
            double b = higherIsBetter ? 0 : 1e18;
            for (const QString &k : o.only) {
                if (k == u"ours") continue;
                const double v = pick(samples[k]);
                if (v <= 0) continue;
                b = higherIsBetter ? std::max(b, v) : std::min(b, v);
            }
            return b;
        };
        auto catRate = [&](Sample &s) { return s.catMs.empty() ? 0.0 : median(mbps(s.catMs, catMb)); };
        auto seqRate = [&](Sample &s) { return s.seqMs.empty() ? 0.0 : median(mbps(s.seqMs, seqMb)); };
        auto p50 = [&](Sample &s) { return percentile(s.echo, 0.5); };
        auto p99 = [&](Sample &s) { return percentile(s.echo, 0.99); };
        auto first = [&](Sample &s) { return s.startPaint.empty() ? 0.0 : median(s.startPaint); };
        std::printf("\nours against the best of the others (>1: ours ahead)\n");
        std::printf("cat throughput: %.2fx\n", catRate(ours) / best(catRate, true));
        std::printf("seq throughput: %.2fx\n", seqRate(ours) / best(seqRate, true));
        std::printf("key to echo p50: %.2fx\n", best(p50, false) / p50(ours));
        std::printf("key to echo p99: %.2fx\n", best(p99, false) / p99(ours));
        std::printf("first frame, empty home: %.2fx\n", best(first, false) / first(ours));
    }
    return 0;
}
