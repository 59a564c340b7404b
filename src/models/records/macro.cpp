#include "models/records/macro.h"

namespace qo {

using namespace Qt::StringLiterals;

MacroStep MacroStep::fromMap(const RecordMap &map) {
    MacroStep s;
    s.command = rec::requireText(map, u"command");
    s.delayAfter = std::chrono::milliseconds(rec::intOrNull(map, u"delayAfterMs").value_or(0));
    s.waitFor = rec::textOrNull(map, u"waitFor");
    return s;
}

RecordMap MacroStep::toMap() const {
    RecordMap m;
    rec::set(m, u"command", rec::value(command));
    rec::set(m, u"delayAfterMs", rec::value(static_cast<qint64>(delayAfter.count())));
    rec::set(m, u"waitFor", rec::value(waitFor));
    return m;
}

Macro Macro::fromMap(const RecordMap &map) {
    Macro m;
    m.id = rec::requireText(map, u"id");
    m.name = rec::requireText(map, u"name");
    m.description = rec::textOrNull(map, u"description");
    const RecordValue *steps = rec::find(map, u"steps");
    if (steps && !rec::isNull(*steps)) {
        const auto list = rec::asList(*steps);
        if (!list) throw RecordFormatError(u"\"steps\": expected a list or null"_s);
        for (const RecordValue &element : *list) {
            const RecordMap *stepMap = rec::asMap(element);
            if (!stepMap) throw RecordFormatError(u"\"steps\": every step must be a map"_s);
            m.steps.append(MacroStep::fromMap(*stepMap));
        }
    }
    return m;
}

RecordMap Macro::toMap() const {
    QList<RecordValue> stepMaps;
    for (const MacroStep &s : steps) stepMaps.append(rec::value(s.toMap()));
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"name", rec::value(name));
    rec::set(m, u"description", rec::value(description));
    rec::set(m, u"steps", rec::value(stepMaps));
    return m;
}

MacroTimeoutException::MacroTimeoutException(int step, const QString &command, const QString &waitFor)
    : std::runtime_error(
          (u"MacroTimeoutException: step %1 (\"%2\") timed out waiting for \"%3\""_s).arg(step).arg(command, waitFor)
              .toStdString()),
      m_step(step), m_command(command), m_waitFor(waitFor) {}

QString MacroTimeoutException::toString() const { return QString::fromStdString(what()); }

}  // namespace qo
