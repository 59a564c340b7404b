#include "services/storage/journal_recorder.h"

#include "core/log.h"
#include "services/storage/notes_store.h"
#include "utils/journal/journal_redaction.h"

#include <QCoroTask>
#include <QUuid>

namespace qo {

using namespace Qt::StringLiterals;

QString redactJournalSecrets(JournalKind kind, const QString &text) {
    switch (kind) {
    case JournalKind::sqlWrite:
    case JournalKind::snippetRun:
    case JournalKind::historyRun:
    case JournalKind::multiexecRun:
    case JournalKind::commandTyped:
    case JournalKind::kelpoPrompt:
        return redactCommandSecrets(text);
    default:
        return text;
    }
}

QString cutJournalText(const QString &text) {
    if (text.size() <= kJournalTextLimit) return text;
    qsizetype end = kJournalTextLimit;
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
    return text.left(end) + u"\u2026"_s;
}

JournalRecorder::JournalRecorder(NotesStore &notes, SettingsFn settings, ClockFn clock, IdFn idSource)
    : m_notes(notes), m_settings(std::move(settings)),
      m_clock(clock ? std::move(clock) : ClockFn([] { return DateTime::nowUtc(); })),
      m_idSource(idSource ? std::move(idSource)
                          : IdFn([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); })) {}

QCoro::Task<void> JournalRecorder::record(JournalKind kind, QString text, std::optional<QString> connectionId,
                                          JournalMeta meta, bool connectionAllowsCommands) {
    std::optional<JournalEntry> entry;
    try {
        if (kind != JournalKind::manual) {
            if (!m_settings().journalGroupEnabled(journalGroupOf(kind))) co_return;
            if (kind == JournalKind::commandTyped && !connectionAllowsCommands) co_return;
            text = cutJournalText(redactJournalSecrets(kind, text).trimmed());
        } else {
            text = text.trimmed();
        }
        entry = JournalEntry{m_idSource(), connectionId, m_clock(), kind, text, meta};
    } catch (const std::exception &e) {
        debugLog(u"JournalRecorder"_s, u"no se registró la entrada: "_s + QString::fromUtf8(e.what()));
        co_return;
    }
    try {
        co_await m_notes.addJournal(*entry);
    } catch (const std::exception &e) {
        // Recording never fails for its caller.
        debugLog(u"JournalRecorder"_s, u"no se guardó la entrada: "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> recordMacroRun(JournalRecorder &recorder, std::optional<QString> connectionId, int done,
                                 QString macroId, QString macroName, MacroOutcome outcome, int steps) {
    JournalMeta meta = {{u"macroId"_s, macroId},
                        {u"steps"_s, QString::number(steps)},
                        {u"done"_s, QString::number(done)},
                        {u"outcome"_s, enumName(outcome)}};
    co_await recorder.record(JournalKind::macroRun, macroName, connectionId, meta);
}

}  // namespace qo
