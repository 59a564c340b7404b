#pragma once

#include "services/session/remote_os_probe.h"

#include <QString>

#include <stdexcept>

namespace qo {

// The collector's output framing: a block is a begin line, sections ("===QO:" + name + "===" and the
// raw lines of that section's commands) and an end line.
namespace metrics_markers {
inline constexpr char16_t kBegin[] = u"===QO-BEGIN===";
inline constexpr char16_t kEnd[] = u"===QO-END===";
inline constexpr char16_t kHeaderPrefix[] = u"===QO:";
inline constexpr char16_t kHeaderSuffix[] = u"===";
}  // namespace metrics_markers

// A collector asked for a non-positive interval. Carries the argument's name and value.
class MetricsIntervalError : public std::invalid_argument {
public:
    explicit MetricsIntervalError(int value);
    QString argumentName() const { return QStringLiteral("intervalSeconds"); }
    QString message() const { return QStringLiteral("El intervalo debe ser un entero positivo"); }
    int invalidValue() const { return m_value; }

private:
    int m_value;
};

// The one long-running command that watches a host without installing anything on it: it prints a
// block at once, a second one two seconds later (POSIX only) and then one every intervalSeconds until
// its channel is closed. Windows hosts get a PowerShell script, every other answer of the OS probe the
// POSIX shell loop. includeProcesses adds the "ps" section. Throws MetricsIntervalError for an
// interval of 0 or below.
QString buildMetricsCommand(bool includeProcesses, int intervalSeconds, RemoteOs os);

}  // namespace qo
