#pragma once

// A storage service on a fresh Documents folder, with an in-memory secret store that can be told to
// fail and a fake clock. Old data can be seeded through the box store before the service starts.

#include "boxstore/ledra_impl.h"
#include "services/storage/notes_store.h"
#include "services/storage/storage_service.h"

#include "support/failing_secrets_store.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <memory>

namespace qo::test {

class StorageTest : public ::testing::Test {
protected:
    BoxPtr openBox(const QString &name) {
        Ledra().initForApp();
        return runTask(Ledra().openBox(name));
    }
    void seed(const QString &boxName, const BoxKey &key, const BoxValue &value) {
        runTask(openBox(boxName)->put(key, value));
    }
    StorageService &start() {
        storage = std::make_unique<StorageService>(secrets, &clock);
        runTask(storage->init());
        return *storage;
    }
    std::optional<QString> secret(const QString &key) const {
        const auto it = secrets->entries().constFind(key);
        if (it == secrets->entries().constEnd()) return std::nullopt;
        return *it;
    }

    TempHome home;
    std::shared_ptr<FailingSecretsStore> secrets = std::make_shared<FailingSecretsStore>();
    FakeClock clock;
    std::unique_ptr<StorageService> storage;
};

inline SSHConnection makeConnection(const QString &id, const QString &name = QStringLiteral("n")) {
    SSHConnection c;
    c.id = id;
    c.name = name;
    c.host = QStringLiteral("host-") + id;
    c.username = QStringLiteral("u");
    return c;
}

inline QStringList idsOf(const auto &records) {
    QStringList out;
    for (const auto &r : records) out << r.id;
    return out;
}

}  // namespace qo::test
