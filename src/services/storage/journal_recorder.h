#pragma once

#include "core/date_time.h"
#include "models/records/app_settings.h"
#include "models/records/journal_entry.h"
#include "models/records/macro.h"

#include <QString>

#include <functional>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class NotesStore;

// Automatic journal texts longer than this many UTF-16 code units are cut.
inline constexpr int kJournalTextLimit = 200;

// Hides secrets in the texts of the kinds that carry commands (sqlWrite, snippetRun, historyRun,
// multiexecRun, commandTyped, kelpoPrompt); other kinds are returned unchanged.
QString redactJournalSecrets(JournalKind kind, const QString &text);
// The first 200 code units and "…" when the text is longer; a surrogate pair is never split.
QString cutJournalText(const QString &text);

// The one entry point of the journal. It keeps manual entries always and other entries only when
// their group is on in the settings (typed commands also need the connection's consent), hides
// secrets, trims and cuts automatic texts, and stores the entry through the notes store, which caps
// each connection. Recording never fails for its caller.
class JournalRecorder {
public:
    using SettingsFn = std::function<AppSettings()>;
    using ClockFn = std::function<DateTime()>;
    using IdFn = std::function<QString()>;

    // Without a clock, the current UTC time; without an id source, random UUID v4 texts.
    JournalRecorder(NotesStore &notes, SettingsFn settings, ClockFn clock = {}, IdFn idSource = {});

    QCoro::Task<void> record(JournalKind kind, QString text, std::optional<QString> connectionId = std::nullopt,
                             JournalMeta meta = {}, bool connectionAllowsCommands = false);

private:
    NotesStore &m_notes;
    SettingsFn m_settings;
    ClockFn m_clock;
    IdFn m_idSource;
};

// Records a macroRun entry: the macro's name, with its id, step count, steps done and outcome.
QCoro::Task<void> recordMacroRun(JournalRecorder &recorder, std::optional<QString> connectionId, int done,
                                 QString macroId, QString macroName, MacroOutcome outcome, int steps);

}  // namespace qo
