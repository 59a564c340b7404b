#pragma once

#include <QString>

#include <functional>

namespace qo {

// The one debug-log call of the program: the component's name comes first on every line.
void debugLog(const QString &component, const QString &text);

// A diagnostic line that always reaches the console (stderr), debug switch or not.
void consoleLog(const QString &component, const QString &text);

// Lets a test see what was logged (both kinds above). Pass an empty function to go back to stderr.
void setDebugLogSink(std::function<void(const QString &line)> sink);

}  // namespace qo
