#include "services/app/service_registry.h"

#include "core/log.h"

#include <QVariant>

#include <algorithm>

namespace qo {

namespace {

constexpr const char *kRegistryProperty = "qo_service_registry";

}  // namespace

ServiceRegistry::~ServiceRegistry() {
    // The last created goes first: it may still use the ones created before it.
    while (!m_owned.empty()) m_owned.pop_back();
}

void ServiceRegistry::reportDisposeFailure(const QString &name, const char *what) {
    consoleLog(QStringLiteral("ServiceRegistry"),
               QStringLiteral("disposing %1 failed: %2").arg(name, QString::fromUtf8(what)));
}

void ServiceRegistry::append(Entry entry) {
    if (m_built) throw ServiceOrderError("the registry is already built: " + entry.name.toStdString());
    if (indexOf(entry.type) >= 0) throw ServiceOrderError("a second entry for " + entry.name.toStdString());
    if (entry.kind == Kind::handedOver) m_creationLog.append(entry.name);
    m_entries.push_back(std::move(entry));
}

int ServiceRegistry::indexOf(std::type_index type) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].type == type) return int(i);
    }
    return -1;
}

void ServiceRegistry::build() {
    if (m_built) return;
    m_built = true;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].kind == Kind::atOnce && !m_entries[i].instance) createAt(int(i));
    }
}

void *ServiceRegistry::resolve(std::type_index type, bool required) {
    const int i = indexOf(type);
    if (!m_creating.empty() && i >= 0 && i >= m_creating.back()) {
        throw ServiceOrderError(m_entries[size_t(m_creating.back())].name.toStdString() + " looked up " +
                                m_entries[size_t(i)].name.toStdString() + ", which is not listed before it");
    }
    if (i < 0) {
        if (required) throw ServiceMissingError(std::string("no service registered for ") + type.name());
        return nullptr;
    }
    if (!m_entries[size_t(i)].instance) createAt(i);
    return m_entries[size_t(i)].instance;
}

void ServiceRegistry::createAt(int index) {
    m_creating.push_back(index);
    try {
        Entry &entry = m_entries[size_t(index)];
        std::shared_ptr<void> owner = entry.create(*this, entry);
        m_owned.push_back(std::move(owner));
        m_creationLog.append(entry.name);
    } catch (...) {
        m_creating.pop_back();
        throw;
    }
    m_creating.pop_back();
}

QStringList ServiceRegistry::order() const {
    QStringList names;
    for (const Entry &e : m_entries) names.append(e.name);
    return names;
}

QList<ServiceRegistry::EntryInfo> ServiceRegistry::entries() const {
    QList<EntryInfo> list;
    for (const Entry &e : m_entries) list.append({e.name, e.kind, e.observable, e.instance != nullptr});
    return list;
}

void ServiceRegistry::attachTo(QObject *root) {
    root->setProperty(kRegistryProperty, QVariant::fromValue(static_cast<void *>(this)));
}

ServiceRegistry *ServiceRegistry::of(const QObject *object) {
    for (const QObject *o = object; o; o = o->parent()) {
        const QVariant v = o->property(kRegistryProperty);
        if (v.isValid()) return static_cast<ServiceRegistry *>(v.value<void *>());
    }
    return nullptr;
}

}  // namespace qo
