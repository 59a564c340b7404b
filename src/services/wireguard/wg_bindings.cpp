#include "services/wireguard/wg_bindings.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>

#include <dlfcn.h>

namespace qo {

namespace {

template <typename Fn>
Fn lookup(void *library, const char *name) {
    ::dlerror();
    void *symbol = ::dlsym(library, name);
    if (!symbol) {
        const char *why = ::dlerror();
        throw WireGuardError(QStringLiteral("Failed to lookup symbol '%1': %2")
                                 .arg(QLatin1String(name), QString::fromLocal8Bit(why ? why : "not found")));
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

QString wgShimPath() {
    const QString fromEnv = qEnvironmentVariable("WG_SHIM_DYLIB");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return dir.isEmpty() ? QStringLiteral("libwgshim.so") : dir + QStringLiteral("/libwgshim.so");
}

void *loadWgLibrary() {
    const QString path = wgShimPath();
    void *library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = ::dlerror();
        throw WireGuardError(QStringLiteral("Failed to load dynamic library '%1': %2")
                                 .arg(path, QString::fromLocal8Bit(why ? why : "unknown error")));
    }
    return library;
}

WgBindings::WgBindings(void *library)
    : wgNew(lookup<NewFn>(library, "wg_new")),
      wgDial(lookup<DialFn>(library, "wg_dial")),
      wgRead(lookup<ReadFn>(library, "wg_read")),
      wgWrite(lookup<WriteFn>(library, "wg_write")),
      wgConnClose(lookup<ConnCloseFn>(library, "wg_conn_close")),
      wgFree(lookup<FreeFn>(library, "wg_free")),
      wgLastError(lookup<LastErrorFn>(library, "wg_last_error")) {}

QString WgBindings::lastError() const {
    char *text = wgLastError();
    if (!text) return {};
    const QString copy = QString::fromUtf8(text);
    std::free(text);
    return copy;
}

std::shared_ptr<const WgBindings> bindWgShim() { return std::make_shared<const WgBindings>(loadWgLibrary()); }

}  // namespace qo
