#pragma once

#include "core/date_time.h"
#include "models/records/enum_names.h"
#include "models/records/record_map.h"

#include <QHash>
#include <QString>

#include <optional>

namespace qo {

// A local file uploaded through the file browser, tracked so that it is uploaded again when it
// changes.
struct SftpUploadEntry {
    QString id;
    QString connectionId;
    QString localPath;
    // The local modification time at the last upload, in whole milliseconds since 1970-01-01 UTC.
    qint64 localMtimeMs = 0;
    qint64 localSizeBytes = 0;
    QString remotePath;
    DateTime uploadedAt;
    std::optional<DateTime> lastSyncedAt;
    // "path-stale" when the local file was missing at the last run, else the last upload error.
    std::optional<QString> lastError;

    static SftpUploadEntry fromMap(const RecordMap &map);
    RecordMap toMap() const;

    struct Changes {
        std::optional<qint64> localMtimeMs;
        std::optional<qint64> localSizeBytes;
        std::optional<DateTime> lastSyncedAt;
        std::optional<QString> lastError;
        // Wins over lastError.
        bool clearError = false;
    };
    SftpUploadEntry copyWith(const Changes &changes) const;

    friend bool operator==(const SftpUploadEntry &, const SftpUploadEntry &) = default;
};

// The error text of an entry whose local file was missing.
inline const QString kSftpPathStale = QStringLiteral("path-stale");

enum class SftpAutoSyncOutcome { uploaded, upToDate, pathStale, noConnection, failed };

template <>
struct EnumNames<SftpAutoSyncOutcome> {
    static constexpr const char *type = "SftpAutoSyncOutcome";
    static constexpr std::array<const char *, 5> names = {"uploaded", "upToDate", "pathStale", "noConnection",
                                                          "failed"};
};

// One re-upload run: the outcome per entry id; a run skipped by the throttle has none.
struct SftpAutoSyncReport {
    QHash<QString, SftpAutoSyncOutcome> outcomes;
    int upToDate() const;
    int uploaded() const;
};

}  // namespace qo
