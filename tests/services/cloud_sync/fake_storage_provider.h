#pragma once

// A remote store in memory for the sync engine's tests: it can be unavailable, slow (on a clock),
// time out or fail, and counts what it was asked.

#include "core/clock.h"
#include "services/cloud_sync/cloud_storage_provider.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace qo::test {

class FakeStorageProvider : public CloudStorageProvider {
public:
    enum class Fault { none, timeout, failure };

    bool available = true;
    std::optional<QByteArray> stored;
    Fault prepareFault = Fault::none;
    Fault downloadFault = Fault::none;
    Fault uploadFault = Fault::none;
    // Transfers wait this long on the clock first.
    Clock *clock = nullptr;
    std::chrono::milliseconds delay{0};
    // Runs inside upload, before the bytes are stored.
    std::function<QCoro::Task<void>()> duringUpload;

    int prepares = 0;
    int downloads = 0;
    int uploads = 0;

    QCoro::Task<void> prepare() override {
        ++prepares;
        raise(prepareFault, "sign-in refused");
        co_return;
    }
    QCoro::Task<bool> isAvailable() override { co_return available; }
    QCoro::Task<std::optional<QByteArray>> downloadLatest() override {
        ++downloads;
        co_await wait();
        raise(downloadFault, "download failed: HTTP 500");
        co_return std::optional<QByteArray>(stored);  // a copy: QCoro moves from lvalues it returns
    }
    QCoro::Task<void> upload(QByteArray blob) override {
        ++uploads;
        co_await wait();
        raise(uploadFault, "upload failed: HTTP 507");
        if (duringUpload) co_await duringUpload();
        stored = blob;
    }

private:
    QCoro::Task<void> wait() {
        if (clock && delay.count() > 0) co_await sleepFor(*clock, delay);
    }
    static void raise(Fault fault, const char *text) {
        if (fault == Fault::timeout) throw CloudSyncTimeoutException(QStringLiteral("no answer within 30 s"));
        if (fault == Fault::failure) throw std::runtime_error(text);
    }
};

}  // namespace qo::test
