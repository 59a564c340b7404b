// Shared connection text is pasted from anywhere: any text must read or be refused with
// SharingFormatError, and what reads must share and read back the same.
#include "services/sharing/connection_sync_service.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const bool asBase64 : {true, false}) {
        QList<qo::ExportedConnection> entries;
        try {
            entries = asBase64 ? qo::ConnectionSyncService::importConnectionsFromBase64(text)
                               : qo::ConnectionSyncService::importConnectionsFromJson(text);
        } catch (const qo::SharingFormatError &) {
            continue;
        }
        QList<qo::SSHConnection> connections;
        for (const qo::ExportedConnection &e : entries) {
            qo::SSHConnection c = qo::ConnectionSyncService::toSSHConnection(e, true);
            // The record keeps its protocol by member; an unknown name became ssh.
            connections << c;
        }
        const QString shared = qo::ConnectionSyncService::exportConnectionsAsBase64(connections);
        const QList<qo::ExportedConnection> again = qo::ConnectionSyncService::importConnectionsFromBase64(shared);
        if (again.size() != connections.size()) std::abort();
        for (qsizetype i = 0; i < again.size(); ++i) {
            if (again[i] != qo::ExportedConnection::from(connections[i])) std::abort();
        }
    }
    return 0;
}
