#pragma once

#include "models/records/enum_names.h"
#include "models/records/record_map.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace qo {

struct MacroStep {
    // The line sent to the session.
    QString command;
    // The pause after the command.
    std::chrono::milliseconds delayAfter{0};
    // Output that must appear before the macro goes on.
    std::optional<QString> waitFor;

    static MacroStep fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const MacroStep &, const MacroStep &) = default;
};

// A named sequence of commands with pauses and expected output (box "macros").
struct Macro {
    QString id;
    QString name;
    std::optional<QString> description;
    QList<MacroStep> steps;

    static Macro fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const Macro &, const Macro &) = default;
};

enum class MacroOutcome { done, failed, timeout, cancelled };

template <>
struct EnumNames<MacroOutcome> {
    static constexpr const char *type = "MacroOutcome";
    static constexpr std::array<const char *, 4> names = {"done", "failed", "timeout", "cancelled"};
};

// A step's expected output did not come in time.
class MacroTimeoutException : public std::runtime_error {
public:
    MacroTimeoutException(int step, const QString &command, const QString &waitFor);
    int step() const { return m_step; }
    QString command() const { return m_command; }
    QString waitFor() const { return m_waitFor; }
    // MacroTimeoutException: step N ("command") timed out waiting for "text"
    QString toString() const;

private:
    int m_step;
    QString m_command;
    QString m_waitFor;
};

}  // namespace qo
