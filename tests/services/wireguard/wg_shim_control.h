#pragma once

// Points the program at the test shim and steers its faults and counters from a test.

#include "services/wireguard/wg_uapi.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include <dlfcn.h>

namespace qo::test {

// The interface's private key of the tests' profiles, as the secret store would give it.
inline const QString kWgTestPrivateKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

// A valid profile with one peer that takes every address.
inline WireGuardProfile wgTestProfile(const QString &endpoint = QStringLiteral("198.51.100.7:51820")) {
    WireGuardProfile p;
    p.endpoint = endpoint;
    p.peerPublicKey = QStringLiteral("//////////////////////////////////////////8=");
    p.allowedIPs = {QStringLiteral("0.0.0.0/0")};
    p.address = {QStringLiteral("10.0.0.2/32")};
    return p;
}

// The configuration text of that profile, as the tests' sessions hand it to the shim.
inline QString wgTestConfig(const QString &endpoint = QStringLiteral("198.51.100.7:51820")) {
    return buildWireGuardUapi(wgTestProfile(endpoint), kWgTestPrivateKey);
}

class WgShimControl {
public:
    WgShimControl() {
        qputenv("WG_SHIM_DYLIB", QByteArray(QO_WG_TEST_SHIM));
        m_library = ::dlopen(QO_WG_TEST_SHIM, RTLD_NOW | RTLD_LOCAL);
        m_control = reinterpret_cast<void (*)(const char *)>(::dlsym(m_library, "wgtest_control"));
        m_count = reinterpret_cast<int64_t (*)(const char *)>(::dlsym(m_library, "wgtest_count"));
        m_lastConfig = reinterpret_cast<char *(*)()>(::dlsym(m_library, "wgtest_last_config"));
        control("reset");
    }
    ~WgShimControl() { control("reset"); }
    WgShimControl(const WgShimControl &) = delete;
    WgShimControl &operator=(const WgShimControl &) = delete;

    bool isLoaded() const { return m_control && m_count && m_lastConfig; }
    // "reset" or "fault=value": fail_new, fail_dial, null_error, new_delay_ms, short_writes,
    // read_error_after, write_error_after.
    void control(const char *command) const {
        if (m_control) m_control(command);
    }
    int64_t count(const char *name) const { return m_count ? m_count(name) : -1; }
    QString lastConfig() const {
        char *text = m_lastConfig();
        const QString copy = QString::fromUtf8(text);
        std::free(text);
        return copy;
    }

private:
    void *m_library = nullptr;
    void (*m_control)(const char *) = nullptr;
    int64_t (*m_count)(const char *) = nullptr;
    char *(*m_lastConfig)() = nullptr;
};

}  // namespace qo::test
