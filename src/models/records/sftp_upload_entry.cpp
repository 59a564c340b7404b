#include "models/records/sftp_upload_entry.h"

#include <algorithm>

namespace qo {

using namespace Qt::StringLiterals;

SftpUploadEntry SftpUploadEntry::fromMap(const RecordMap &map) {
    SftpUploadEntry e;
    e.id = rec::requireText(map, "id"_L1);
    e.connectionId = rec::requireText(map, "connectionId"_L1);
    e.localPath = rec::requireText(map, "localPath"_L1);
    e.localMtimeMs = rec::requireInt(map, "localMtimeMs"_L1);
    e.localSizeBytes = rec::requireInt(map, "localSizeBytes"_L1);
    e.remotePath = rec::requireText(map, "remotePath"_L1);
    e.uploadedAt = rec::requireDate(map, "uploadedAt"_L1);
    e.lastSyncedAt = rec::dateOrNull(map, "lastSyncedAt"_L1);
    e.lastError = rec::textOrNull(map, "lastError"_L1);
    return e;
}

RecordMap SftpUploadEntry::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    rec::set(m, "connectionId"_L1, rec::value(connectionId));
    rec::set(m, "localPath"_L1, rec::value(localPath));
    rec::set(m, "localMtimeMs"_L1, rec::value(localMtimeMs));
    rec::set(m, "localSizeBytes"_L1, rec::value(localSizeBytes));
    rec::set(m, "remotePath"_L1, rec::value(remotePath));
    rec::set(m, "uploadedAt"_L1, rec::isoValue(uploadedAt));
    rec::set(m, "lastSyncedAt"_L1, rec::isoValue(lastSyncedAt));
    rec::set(m, "lastError"_L1, rec::value(lastError));
    return m;
}

SftpUploadEntry SftpUploadEntry::copyWith(const Changes &changes) const {
    SftpUploadEntry e = *this;
    if (changes.localMtimeMs) e.localMtimeMs = *changes.localMtimeMs;
    if (changes.localSizeBytes) e.localSizeBytes = *changes.localSizeBytes;
    if (changes.lastSyncedAt) e.lastSyncedAt = changes.lastSyncedAt;
    if (changes.clearError) {
        e.lastError.reset();
    } else if (changes.lastError) {
        e.lastError = changes.lastError;
    }
    return e;
}

int SftpAutoSyncReport::upToDate() const {
    return static_cast<int>(std::count(outcomes.cbegin(), outcomes.cend(), SftpAutoSyncOutcome::upToDate));
}

int SftpAutoSyncReport::uploaded() const {
    return static_cast<int>(std::count(outcomes.cbegin(), outcomes.cend(), SftpAutoSyncOutcome::uploaded));
}

}  // namespace qo
