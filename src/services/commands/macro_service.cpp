#include "services/commands/macro_service.h"

#include "boxstore/ledra_impl.h"
#include "core/log.h"

#include <QCoroTask>

#include <algorithm>

namespace qo {

namespace {
using namespace Qt::StringLiterals;
const QString kComponent = u"MacroService"_s;
}  // namespace

const QString MacroService::kBoxName = u"macros"_s;

MacroService::MacroService(QObject *parent) : QObject(parent) {}

QCoro::Task<void> MacroService::init() {
    BoxPtr box;
    try {
        if (Ledra().homePath().isEmpty()) Ledra().initForApp();
        auto opening = Ledra().openBox(kBoxName);
        box = co_await std::move(opening);
    } catch (const std::exception &e) {
        m_openError = QString::fromUtf8(e.what());
        debugLog(kComponent, u"macros: no se pudo abrir la caja, sin macros: "_s + *m_openError);
        co_return;
    }
    co_await init(std::move(box));
}

QCoro::Task<void> MacroService::init(BoxPtr box) {
    m_box = std::move(box);
    m_openError = m_box ? std::nullopt : std::optional<QString>(u"the macros box is not open"_s);
    reload();
    co_return;
}

BoxImpl &MacroService::box() {
    if (!m_box) throw MacroStoreUnavailable(m_openError.value_or(u"the macros box is not open"_s).toStdString());
    return *m_box;
}

void MacroService::reload() {
    QList<Macro> loaded;
    if (m_box) {
        for (const BoxValue &value : m_box->values()) {
            const RecordMap *map = rec::asMap(value);
            if (!map) continue;
            try {
                loaded.append(Macro::fromMap(*map));
            } catch (const std::exception &) {
                // An entry that cannot be read is left out; the others still show.
            }
        }
    }
    std::sort(loaded.begin(), loaded.end(),
              [](const Macro &a, const Macro &b) { return a.name.toLower() < b.name.toLower(); });
    m_macros = std::move(loaded);
}

QCoro::Task<void> MacroService::add(Macro macro) {
    auto putting = box().put(macro.id, BoxValue(macro.toMap()));
    co_await std::move(putting);
    reload();
    Q_EMIT changed();
}

QCoro::Task<void> MacroService::remove(QString id) {
    auto deleting = box().deleteKey(id);
    co_await std::move(deleting);
    reload();
    Q_EMIT changed();
}

bool MacroService::tryBeginRun(const QString &sessionId) {
    if (m_running.contains(sessionId)) return false;
    m_running.insert(sessionId);
    return true;
}

void MacroService::endRun(const QString &sessionId) { m_running.remove(sessionId); }

}  // namespace qo
