// A stand-in for the WireGuard shim with the same seven exports. It checks the configuration text
// the program hands to wg_new, "dials" by opening a plain TCP connection on loopback, and can be told
// to fail in the ways a real shim fails. Tests steer it through the wgtest_* exports.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Conn {
    explicit Conn(int f, int64_t d) : fd(f), device(d) {}
    ~Conn() { ::close(fd); }
    int fd;
    int64_t device;
    std::atomic<int64_t> readBytes{0};
    std::atomic<int64_t> writtenBytes{0};
};

struct Faults {
    bool failNew = false;
    bool failDial = false;
    bool nullError = false;
    int newDelayMs = 0;
    int shortWrites = 0;           // accept at most this many bytes per wg_write (0: all)
    int64_t readErrorAfter = -1;   // fail wg_read once this many bytes were read on a connection
    int64_t writeErrorAfter = -1;  // fail wg_write once this many bytes were written on a connection
};

std::mutex g_mutex;
std::map<int64_t, std::set<int64_t>> g_devices;
std::map<int64_t, std::shared_ptr<Conn>> g_conns;
std::map<std::string, int64_t> g_counters;
std::string g_lastConfig;
Faults g_faults;
int64_t g_nextId = 1;
thread_local std::string t_lastError;

void count(const char *name) {
    std::lock_guard lock(g_mutex);
    ++g_counters[name];
}

int64_t failWith(const std::string &text) {
    t_lastError = text;
    return -1;
}

bool isHex64(const std::string &value) {
    if (value.size() != 64) return false;
    for (char c : value) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The checks a real shim makes of the text: known keys, one per line, LF endings, hex keys, and
// private_key first.
std::string checkConfig(const std::string &text) {
    if (text.empty() || text.back() != '\n') return "el texto no termina en LF";
    static const std::set<std::string> known{
        "private_key", "public_key", "preshared_key", "endpoint", "allowed_ip", "persistent_keepalive_interval",
        "local_ip",    "dns",        "mtu",           "log_level"};
    std::istringstream in(text);
    std::string line;
    int index = 0;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        if (line.empty()) return "línea vacía";
        if (line.find('\r') != std::string::npos) return "CR en la línea";
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) return "línea sin clave: " + line;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (!known.count(key)) return "clave desconocida: " + key;
        if (index == 0 && key != "private_key") return "private_key debe ir primero";
        if ((key == "private_key" || key == "public_key" || key == "preshared_key") && !isHex64(value)) {
            return "clave no hexadecimal: " + key;
        }
        seen.insert(key);
        ++index;
    }
    for (const char *required : {"private_key", "public_key", "mtu", "log_level"}) {
        if (!seen.count(required)) return std::string("falta ") + required;
    }
    return {};
}

// Only loopback targets: the stand-in must never reach out of the machine.
int dialLoopback(const std::string &target, std::string &error) {
    const auto colon = target.rfind(':');
    if (colon == std::string::npos) {
        error = "destino sin puerto";
        return -1;
    }
    std::string host = target.substr(0, colon);
    const std::string port = target.substr(colon + 1);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        error = "no se resuelve " + host;
        return -1;
    }
    bool loopback = false;
    if (found->ai_family == AF_INET) {
        loopback = (ntohl(reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr) >> 24) == 127;
    } else if (found->ai_family == AF_INET6) {
        loopback = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6 *>(found->ai_addr)->sin6_addr);
    }
    if (!loopback) {
        ::freeaddrinfo(found);
        error = "destino fuera de loopback: " + target;
        return -1;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int rc = fd < 0 ? -1 : ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (rc != 0) {
        error = std::string("connect: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

std::shared_ptr<Conn> findConn(int64_t id) {
    std::lock_guard lock(g_mutex);
    const auto it = g_conns.find(id);
    return it == g_conns.end() ? nullptr : it->second;
}

// Ends a connection: a blocked wg_read returns at once; the descriptor closes with the last user.
void endConn(int64_t id) {
    std::shared_ptr<Conn> conn;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_conns.find(id);
        if (it == g_conns.end()) return;
        conn = it->second;
        g_conns.erase(it);
        const auto dev = g_devices.find(conn->device);
        if (dev != g_devices.end()) dev->second.erase(id);
    }
    ::shutdown(conn->fd, SHUT_RDWR);
}

char *copyText(const std::string &text) {
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int64_t wg_new(const char *config) {
    count("new");
    const std::string text = config ? config : "";
    Faults faults;
    {
        std::lock_guard lock(g_mutex);
        g_lastConfig = text;
        faults = g_faults;
    }
    if (faults.newDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults.newDelayMs));
    if (faults.failNew) return failWith("dispositivo rechazado (fallo inyectado)");
    const std::string problem = checkConfig(text);
    if (!problem.empty()) return failWith("configuración inválida: " + problem);
    std::lock_guard lock(g_mutex);
    const int64_t handle = g_nextId++;
    g_devices[handle];
    return handle;
}

__attribute__((visibility("default"))) int64_t wg_dial(int64_t device, const char *target) {
    count("dial");
    {
        std::lock_guard lock(g_mutex);
        if (g_faults.failDial) return failWith("conexión rechazada (fallo inyectado)");
        if (!g_devices.count(device)) return failWith("dispositivo desconocido");
    }
    std::string error;
    const int fd = dialLoopback(target ? target : "", error);
    if (fd < 0) return failWith(error);
    std::lock_guard lock(g_mutex);
    if (!g_devices.count(device)) {
        ::close(fd);
        return failWith("dispositivo liberado durante la conexión");
    }
    const int64_t id = g_nextId++;
    g_conns[id] = std::make_shared<Conn>(fd, device);
    g_devices[device].insert(id);
    return id;
}

__attribute__((visibility("default"))) int32_t wg_read(int64_t conn, uint8_t *buffer, int32_t capacity) {
    count("read_calls");
    const auto c = findConn(conn);
    if (!c) return static_cast<int32_t>(failWith("conexión desconocida"));
    int64_t limit;
    {
        std::lock_guard lock(g_mutex);
        limit = g_faults.readErrorAfter;
    }
    if (limit >= 0 && c->readBytes >= limit) return static_cast<int32_t>(failWith("lectura fallida (fallo inyectado)"));
    size_t want = static_cast<size_t>(capacity);
    if (limit >= 0) want = std::min<size_t>(want, static_cast<size_t>(limit - c->readBytes));
    for (;;) {
        const ssize_t n = ::recv(c->fd, buffer, want, 0);
        if (n >= 0) {
            c->readBytes += n;
            std::lock_guard lock(g_mutex);
            g_counters["read_bytes"] += n;
            return static_cast<int32_t>(n);
        }
        if (errno == EINTR) continue;
        return static_cast<int32_t>(failWith(std::string("read: ") + std::strerror(errno)));
    }
}

__attribute__((visibility("default"))) int32_t wg_write(int64_t conn, uint8_t *data, int32_t length) {
    count("write_calls");
    const auto c = findConn(conn);
    if (!c) return static_cast<int32_t>(failWith("conexión desconocida"));
    Faults faults;
    {
        std::lock_guard lock(g_mutex);
        faults = g_faults;
    }
    if (faults.writeErrorAfter >= 0 && c->writtenBytes >= faults.writeErrorAfter) {
        return static_cast<int32_t>(failWith("escritura fallida (fallo inyectado)"));
    }
    size_t want = static_cast<size_t>(length);
    if (faults.shortWrites > 0) want = std::min<size_t>(want, static_cast<size_t>(faults.shortWrites));
    for (;;) {
        const ssize_t n = ::send(c->fd, data, want, MSG_NOSIGNAL);
        if (n >= 0) {
            c->writtenBytes += n;
            return static_cast<int32_t>(n);
        }
        if (errno == EINTR) continue;
        return static_cast<int32_t>(failWith(std::string("write: ") + std::strerror(errno)));
    }
}

__attribute__((visibility("default"))) int32_t wg_conn_close(int64_t conn) {
    count("conn_close");
    endConn(conn);
    return 0;
}

__attribute__((visibility("default"))) int32_t wg_free(int64_t device) {
    count("free");
    std::set<int64_t> conns;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_devices.find(device);
        if (it == g_devices.end()) return -1;
        conns = it->second;
        g_devices.erase(it);
    }
    for (int64_t id : conns) endConn(id);
    return 0;
}

__attribute__((visibility("default"))) char *wg_last_error() {
    {
        std::lock_guard lock(g_mutex);
        if (g_faults.nullError) return nullptr;
    }
    return t_lastError.empty() ? nullptr : copyText(t_lastError);
}

// "reset", or "name=value" for a fault: fail_new, fail_dial, null_error (0/1), new_delay_ms,
// short_writes, read_error_after, write_error_after.
__attribute__((visibility("default"))) void wgtest_control(const char *command) {
    const std::string text = command;
    std::lock_guard lock(g_mutex);
    if (text == "reset") {
        g_faults = Faults{};
        g_counters.clear();
        g_lastConfig.clear();
        return;
    }
    const auto eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const long long value = eq == std::string::npos ? 1 : std::atoll(text.c_str() + eq + 1);
    if (name == "fail_new") g_faults.failNew = value != 0;
    if (name == "fail_dial") g_faults.failDial = value != 0;
    if (name == "null_error") g_faults.nullError = value != 0;
    if (name == "new_delay_ms") g_faults.newDelayMs = static_cast<int>(value);
    if (name == "short_writes") g_faults.shortWrites = static_cast<int>(value);
    if (name == "read_error_after") g_faults.readErrorAfter = value;
    if (name == "write_error_after") g_faults.writeErrorAfter = value;
}

// Calls made so far ("new", "dial", "free", "conn_close", "read_calls", "write_calls"), bytes read
// ("read_bytes"), or what is
// alive now ("devices", "conns").
__attribute__((visibility("default"))) int64_t wgtest_count(const char *name) {
    const std::string key = name;
    std::lock_guard lock(g_mutex);
    if (key == "devices") return static_cast<int64_t>(g_devices.size());
    if (key == "conns") return static_cast<int64_t>(g_conns.size());
    const auto it = g_counters.find(key);
    return it == g_counters.end() ? 0 : it->second;
}

// The configuration text of the latest wg_new, malloc'ed.
__attribute__((visibility("default"))) char *wgtest_last_config() {
    std::lock_guard lock(g_mutex);
    return copyText(g_lastConfig);
}

}  // extern "C"
