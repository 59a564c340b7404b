// Snapshot documents arrive from backup files and cloud sync: any bytes must read or be refused with
// SnapshotFormatError, and a document that reads must write and read back the same.
#include "services/storage/sync_snapshot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    qo::SyncSnapshot snapshot;
    try {
        snapshot = qo::SyncSnapshot::fromBytes(bytes);
    } catch (const qo::SnapshotFormatError &) {
        return 0;
    }
    const qo::SyncSnapshot again = qo::SyncSnapshot::fromBytes(snapshot.toBytes());
    if (again.toBytes() != snapshot.toBytes()) std::abort();
    return 0;
}
