#pragma once

namespace qo {

// The family of a remote system, for the hint on how to install tmux there.
enum class TmuxInstallFamily { debian, fedora, rhel, arch, alpine, suse, macos, bsd, unknown };

// What the tmux probe found on a session's host.
struct TmuxProbeResult {
    bool found = false;
    TmuxInstallFamily family = TmuxInstallFamily::unknown;
    friend bool operator==(const TmuxProbeResult &, const TmuxProbeResult &) = default;
};

// Whether the agent-multiplexer tool is on a session's host.
struct KelpoProbeResult {
    bool found = false;
    friend bool operator==(const KelpoProbeResult &, const KelpoProbeResult &) = default;
};

inline constexpr KelpoProbeResult kKelpoFound{true};
inline constexpr KelpoProbeResult kKelpoNotFound{false};

}  // namespace qo
