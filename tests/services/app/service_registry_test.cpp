#include "services/app/service_registry.h"

#include <QObject>

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using Kind = ServiceRegistry::Kind;

// Small stand-ins for the services: each writes into a shared log when it is made or disposed.
struct Log {
    QStringList lines;
};

struct Store {
    QString name = QStringLiteral("store");
};

class State : public QObject {
public:
    State(Log &log, Store &store) : log(log), store(store) { log.lines << QStringLiteral("make State"); }
    ~State() override { log.lines << QStringLiteral("delete State"); }
    Log &log;
    Store &store;
};

struct Launcher {
    Launcher(Log &log, State &state) : log(log), state(state) { log.lines << QStringLiteral("make Launcher"); }
    Log &log;
    State &state;
};

class Fleet : public QObject {
public:
    Fleet(Log &log, State &state) : log(log), state(state) { log.lines << QStringLiteral("make Fleet"); }
    ~Fleet() override { log.lines << QStringLiteral("delete Fleet"); }
    Log &log;
    State &state;
};

struct Biometric {
    virtual ~Biometric() = default;
    virtual bool available() const = 0;
};
struct FakeBiometric : Biometric {
    bool available() const override { return true; }
};

// The program's shape in miniature: handed over, first lookup, created at once, abstract type.
void fill(ServiceRegistry &r, Log &log, Store &store, FakeBiometric &bio) {
    r.addHandedOver(QStringLiteral("Store"), store);
    r.addCreated<State>(
        QStringLiteral("State"), Kind::firstLookup,
        [&](ServiceRegistry &reg) { return std::make_unique<State>(log, reg.get<Store>()); }, true,
        [&](State &) { log.lines << QStringLiteral("dispose State"); });
    r.addCreated<Launcher>(QStringLiteral("Launcher"), Kind::firstLookup, [&](ServiceRegistry &reg) {
        return std::make_unique<Launcher>(log, reg.get<State>());
    });
    r.addCreated<Fleet>(
        QStringLiteral("Fleet"), Kind::atOnce,
        [&](ServiceRegistry &reg) { return std::make_unique<Fleet>(log, reg.get<State>()); }, true,
        [&](Fleet &) { log.lines << QStringLiteral("dispose Fleet"); });
    r.addHandedOver<Biometric>(QStringLiteral("Biometric"), bio);
}

TEST(ServiceRegistryTest, BuildCreatesTheAtOnceEntryAndWhatItLooksUpFirstLookupOnesWait) {
    Log log;
    Store store;
    FakeBiometric bio;
    ServiceRegistry r;
    fill(r, log, store, bio);
    EXPECT_EQ(r.order(), (QStringList{"Store", "State", "Launcher", "Fleet", "Biometric"}));
    EXPECT_TRUE(log.lines.isEmpty());

    r.build();
    // The fleet entry brought the state into being; the launcher waits for its first lookup.
    EXPECT_EQ(log.lines, (QStringList{"make State", "make Fleet"}));
    EXPECT_EQ(r.creationLog(), (QStringList{"Store", "Biometric", "State", "Fleet"}));
    const auto entries = r.entries();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_FALSE(entries[2].created);
    EXPECT_TRUE(entries[3].created);

    Launcher &launcher = r.get<Launcher>();
    EXPECT_EQ(&launcher.state, r.find<State>());
    EXPECT_EQ(&r.get<Launcher>(), &launcher) << "made once";
    EXPECT_EQ(&r.get<Store>(), &store);
    EXPECT_TRUE(r.get<Biometric>().available()) << "found by the abstract type";
}

TEST(ServiceRegistryTest, ObservableEntriesGiveTheirObjectPlainOnesAndAbsentOnesGiveNone) {
    Log log;
    Store store;
    FakeBiometric bio;
    ServiceRegistry r;
    fill(r, log, store, bio);
    r.build();
    EXPECT_EQ(r.observableOf<State>(), r.find<State>());
    EXPECT_EQ(r.observableOf<Store>(), nullptr);
    EXPECT_EQ(r.observableOf<Launcher>(), nullptr);
    // A service that has no entry: optional look-ups get none, required ones fail.
    EXPECT_EQ(r.find<QObject>(), nullptr);
    EXPECT_FALSE(r.contains<QObject>());
    EXPECT_THROW(r.get<QObject>(), ServiceMissingError);
}

TEST(ServiceRegistryTest, AnEntryMayLookUpOnlyEntriesBeforeIt) {
    struct Early {};
    struct Late {};
    Log log;
    ServiceRegistry r;
    Late late;
    r.addCreated<Early>(QStringLiteral("Early"), Kind::firstLookup, [](ServiceRegistry &reg) {
        reg.get<Late>();
        return std::make_unique<Early>();
    });
    r.addHandedOver(QStringLiteral("Late"), late);
    r.build();
    EXPECT_THROW(r.get<Early>(), ServiceOrderError);
    // The failed creation left nothing behind: the next lookup fails the same way, not halfway.
    EXPECT_THROW(r.get<Early>(), ServiceOrderError);
    EXPECT_EQ(&r.get<Late>(), &late);

    // An entry looking itself up would recurse: refused the same way.
    ServiceRegistry self;
    self.addCreated<Early>(QStringLiteral("Early"), Kind::atOnce, [](ServiceRegistry &reg) {
        reg.get<Early>();
        return std::make_unique<Early>();
    });
    EXPECT_THROW(self.build(), ServiceOrderError);
}

TEST(ServiceRegistryTest, AddingTwiceOrAfterBuildIsRefused) {
    Store a;
    Store b;
    ServiceRegistry r;
    r.addHandedOver(QStringLiteral("Store"), a);
    EXPECT_THROW(r.addHandedOver(QStringLiteral("Store"), b), ServiceOrderError);
    r.build();
    FakeBiometric bio;
    EXPECT_THROW(r.addHandedOver<Biometric>(QStringLiteral("Biometric"), bio), ServiceOrderError);
}

TEST(ServiceRegistryTest, CreatedEntriesAreDisposedLastFirstAndHandedOverOnesAreLeftAlone) {
    Log log;
    Store store;
    FakeBiometric bio;
    {
        ServiceRegistry r;
        fill(r, log, store, bio);
        r.build();
        r.get<Launcher>();
        log.lines.clear();
    }
    EXPECT_EQ(log.lines, (QStringList{"dispose Fleet", "delete Fleet", "dispose State", "delete State"}));
    EXPECT_EQ(store.name, QStringLiteral("store"));
}

TEST(ServiceRegistryTest, AFailingDisposeDoesNotStopTheOthers) {
    Log log;
    Store store;
    {
        ServiceRegistry r;
        r.addHandedOver(QStringLiteral("Store"), store);
        r.addCreated<State>(
            QStringLiteral("State"), Kind::atOnce,
            [&](ServiceRegistry &reg) { return std::make_unique<State>(log, reg.get<Store>()); }, true,
            [&](State &) { log.lines << QStringLiteral("dispose State"); });
        r.addCreated<Fleet>(
            QStringLiteral("Fleet"), Kind::atOnce,
            [&](ServiceRegistry &reg) { return std::make_unique<Fleet>(log, reg.get<State>()); }, true,
            [](Fleet &) { throw std::runtime_error("still busy"); });
        r.build();
        log.lines.clear();
    }
    EXPECT_EQ(log.lines, (QStringList{"delete Fleet", "dispose State", "delete State"}));
}

TEST(ServiceRegistryTest, ObjectsBelowTheRootFindTheRegistry) {
    ServiceRegistry r;
    QObject root;
    QObject child(&root);
    QObject grandChild(&child);
    QObject stranger;
    r.attachTo(&root);
    EXPECT_EQ(ServiceRegistry::of(&grandChild), &r);
    EXPECT_EQ(ServiceRegistry::of(&root), &r);
    EXPECT_EQ(ServiceRegistry::of(&stranger), nullptr);
    EXPECT_EQ(ServiceRegistry::of(nullptr), nullptr);
}

}  // namespace
}  // namespace qo::test
