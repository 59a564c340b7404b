#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace qo {

// A failure of the WireGuard layer: the shim could not be loaded or bound, a shim call failed, a
// key or the tunnel's state was wrong. Its text goes into the session's failure line.
class WireGuardError : public std::runtime_error {
public:
    explicit WireGuardError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Where the shim is loaded from: WG_SHIM_DYLIB when set and not empty, else libwgshim.so beside the
// executable.
QString wgShimPath();

// Opens the shim library (it stays loaded for the rest of the run). Throws WireGuardError with the
// loader's text when the file cannot be loaded.
void *loadWgLibrary();

// The seven exports of the shim. Device handles and connection ids are plain numbers that stay valid
// across threads; every pointer passed in is owned by the caller and only read during the call.
class WgBindings {
public:
    using NewFn = int64_t (*)(const char *config);
    using DialFn = int64_t (*)(int64_t device, const char *target);
    using ReadFn = int32_t (*)(int64_t conn, uint8_t *buffer, int32_t capacity);
    using WriteFn = int32_t (*)(int64_t conn, uint8_t *data, int32_t length);
    using ConnCloseFn = int32_t (*)(int64_t conn);
    using FreeFn = int32_t (*)(int64_t device);
    using LastErrorFn = char *(*)();

    // Looks every export up; a missing one throws WireGuardError with the loader's text.
    explicit WgBindings(void *library);

    // The text of the latest failure on the calling thread, empty when the shim has none. The shim
    // allocates it with malloc and we free it.
    QString lastError() const;

    NewFn wgNew;
    DialFn wgDial;
    ReadFn wgRead;
    WriteFn wgWrite;
    ConnCloseFn wgConnClose;
    FreeFn wgFree;
    LastErrorFn wgLastError;
};

// Loads the shim and binds it, for the worker that calls this.
std::shared_ptr<const WgBindings> bindWgShim();

}  // namespace qo
