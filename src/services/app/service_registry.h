#pragma once

// The program's long-lived services in one ordered list, looked up by type.
//
// Start-up fills it once, in this fixed order (entries whose service is not part of the program
// yet are simply not added; each joins with one add… line at its place):
//
//    1 RecentDirsStore          plain, handed over
//    2 HostNoticeStore          plain, handed over
//    3 AppState                 observable, created at its first lookup, disposed with the registry
//    4 LocalTerminalLauncher    plain, created at its first lookup (looks up AppState)
//    5 MetricsHistoryStore      plain, handed over
//    6 MetricsAlerts            plain, handed over
//    7 FleetService             observable, created at once (looks up AppState), disposed with the registry
//    8 LockController           observable, handed over
//    9 TunnelService            observable, created at its first lookup, disposed with the registry
//   10 WakeDeviceService        observable, handed over
//   11 MacroService             observable, handed over
//   12 GeoTriggerService        observable, handed over
//   13 CloudSyncService         observable, handed over
//   14 BiometricService         plain, handed over (looked up by the abstract type)
//
// How to use it:
//   - add…() the entries in order, then build(): it creates the "at once" entries in order.
//   - attachTo() the top-level window; a screen finds the registry with of(widget) and looks a
//     service up with find<T>() (none when the entry is absent: optional services) or get<T>().
//   - A factory may look up only entries listed before its own; a lookup of a later one (or of
//     itself) throws ServiceOrderError, so the order above cannot silently turn around.
//   - Observable entries are QObjects with a changed() signal: observableOf<T>() gives the object
//     a screen connects to; plain entries give none.
//   - Handed-over instances belong to whoever created them; created ones are disposed (their
//     dispose hook, then deleted) when the registry goes away, the last created first.
//
// Everything runs on the UI thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <vector>

namespace qo {

// A lookup that breaks the registry's order (an entry asking for one listed after it).
class ServiceOrderError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A required service that has no entry.
class ServiceMissingError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ServiceRegistry {
public:
    enum class Kind { handedOver, firstLookup, atOnce };

    struct EntryInfo {
        QString name;
        Kind kind;
        bool observable;
        bool created;  // whether the instance exists (always for handed-over entries)
    };

    ServiceRegistry() = default;
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;

    template <typename T>
    using Factory = std::function<std::unique_ptr<T>(ServiceRegistry &registry)>;
    template <typename T>
    using Disposer = std::function<void(T &instance)>;

    // An instance that lives elsewhere and outlives the registry.
    template <typename T>
    void addHandedOver(QString name, T &instance, bool observable = false) {
        Entry e = makeEntry<T>(std::move(name), Kind::handedOver, observable);
        e.instance = &instance;
        e.qobject = asQObject(instance);
        append(std::move(e));
    }

    // An instance made by the factory at its first lookup (or, for atOnce, by build()).
    template <typename T>
    void addCreated(QString name, Kind kind, Factory<T> factory, bool observable = false,
                    Disposer<T> dispose = {}) {
        Entry e = makeEntry<T>(std::move(name), kind, observable);
        e.create = [factory = std::move(factory), dispose = std::move(dispose)](ServiceRegistry &r, Entry &self) {
            std::unique_ptr<T> made = factory(r);
            if (!made) throw ServiceMissingError("the factory of " + self.name.toStdString() + " made nothing");
            T *raw = made.release();
            self.instance = raw;
            self.qobject = asQObject(*raw);
            QString name = self.name;
            return std::shared_ptr<void>(static_cast<void *>(raw), [raw, dispose, name](void *) {
                // Disposal runs at program end; a failing dispose must not stop the others.
                try {
                    if (dispose) dispose(*raw);
                } catch (const std::exception &e) {
                    reportDisposeFailure(name, e.what());
                }
                delete raw;
            });
        };
        append(std::move(e));
    }

    // Creates the entries of kind atOnce, in order. Call once, after the last add.
    void build();

    // The service of that type; none when there is no such entry.
    template <typename T>
    T *find() {
        return static_cast<T *>(resolve(std::type_index(typeid(T)), /*required=*/false));
    }
    // The service of that type; throws ServiceMissingError when there is no such entry.
    template <typename T>
    T &get() {
        return *static_cast<T *>(resolve(std::type_index(typeid(T)), /*required=*/true));
    }
    // The object whose changed() a screen listens to; none for plain or absent entries. Looking
    // it up creates a first-lookup entry.
    template <typename T>
    QObject *observableOf() {
        const int i = indexOf(std::type_index(typeid(T)));
        if (i < 0 || !m_entries[size_t(i)].observable) return nullptr;
        find<T>();
        return m_entries[size_t(i)].qobject;
    }
    template <typename T>
    bool contains() const {
        return indexOf(std::type_index(typeid(T))) >= 0;
    }

    // Entry names in the registry's order.
    QStringList order() const;
    // Entry names in the order their instances came into being (handed-over ones when added).
    const QStringList &creationLog() const { return m_creationLog; }
    QList<EntryInfo> entries() const;

    // Hands the registry down a window tree: of() finds it from any object below `root`.
    void attachTo(QObject *root);
    static ServiceRegistry *of(const QObject *object);

private:
    struct Entry {
        std::type_index type = std::type_index(typeid(void));
        QString name;
        Kind kind = Kind::handedOver;
        bool observable = false;
        void *instance = nullptr;
        QObject *qobject = nullptr;
        // Makes the instance, fills instance and qobject, and returns what owns it.
        std::function<std::shared_ptr<void>(ServiceRegistry &, Entry &)> create;
    };

    template <typename T>
    static Entry makeEntry(QString name, Kind kind, bool observable) {
        Entry e;
        e.type = std::type_index(typeid(T));
        e.name = std::move(name);
        e.kind = kind;
        e.observable = observable;
        return e;
    }
    template <typename T>
    static QObject *asQObject(T &instance) {
        if constexpr (std::is_base_of_v<QObject, T>) {
            return &instance;
        } else {
            return nullptr;
        }
    }

    static void reportDisposeFailure(const QString &name, const char *what);
    void append(Entry entry);
    int indexOf(std::type_index type) const;
    void *resolve(std::type_index type, bool required);
    void createAt(int index);

    std::vector<Entry> m_entries;
    // Entries whose factory is running, innermost last: a lookup may reach only entries before it.
    std::vector<int> m_creating;
    // Created instances, in creation order, so they go in reverse.
    std::vector<std::shared_ptr<void>> m_owned;
    QStringList m_creationLog;
    bool m_built = false;
};

}  // namespace qo
