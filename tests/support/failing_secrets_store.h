#pragma once

// A secret store held in memory that fails on a chosen call, for the failure paths of its users.
// Header-only: link qo_platform where it is used.

#include "platform/secrets/memory_secrets_store.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace qo::test {

class FailingSecretsStore : public SecretsStore {
public:
    // The n-th call from now on (1 = the next one) throws SecretStoreError; 0 switches failing off.
    void failOnCall(int n) {
        m_failAt = n > 0 ? m_calls + n : 0;
    }
    // Every call from the n-th one on fails.
    void failFromCall(int n) {
        failOnCall(n);
        m_failForever = true;
    }
    int calls() const { return m_calls; }
    // Called at the start of every call with the operation ("read", "write", "remove") and the key.
    std::function<void(const char *operation, const QString &key)> onCall;
    const QHash<QString, QString> &entries() const { return m_store.entries(); }
    MemorySecretsStore &inner() { return m_store; }

    // While held, reads wait (as a keyring does behind its unlock prompt) until released.
    void holdReads() { *m_held = true; }
    void releaseReads() { *m_held = false; }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        const std::shared_ptr<bool> held = m_held;
        while (*held) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(5);
            co_await wait;
        }
        check("read", key);
        co_return co_await m_store.read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        check("write", key);
        co_await m_store.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override {
        check("remove", key);
        co_await m_store.remove(key);
    }

private:
    void check(const char *operation, const QString &key) {
        if (onCall) onCall(operation, key);
        ++m_calls;
        if (m_failAt > 0 && (m_calls == m_failAt || (m_failForever && m_calls > m_failAt))) {
            throw SecretStoreError(QStringLiteral("secret store failure (test)"));
        }
    }

    MemorySecretsStore m_store;
    std::shared_ptr<bool> m_held = std::make_shared<bool>(false);
    int m_calls = 0;
    int m_failAt = 0;
    bool m_failForever = false;
};

}  // namespace qo::test
