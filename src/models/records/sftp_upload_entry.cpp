#include "models/records/sftp_upload_entry.h"

#include <algorithm>

namespace qo {

using namespace Qt::StringLiterals;

SftpUploadEntry SftpUploadEntry::fromMap(const RecordMap &map) {
    SftpUploadEntry e;
    e.id = rec::requireText(map, u"id");
    e.connectionId = rec::requireText(map, u"connectionId");
    e.localPath = rec::requireText(map, u"localPath");
    e.localMtimeMs = rec::requireInt(map, u"localMtimeMs");
    e.localSizeBytes = rec::requireInt(map, u"localSizeBytes");
    e.remotePath = rec::requireText(map, u"remotePath");
    e.uploadedAt = rec::requireDate(map, u"uploadedAt");
    e.lastSyncedAt = rec::dateOrNull(map, u"lastSyncedAt");
    e.lastError = rec::textOrNull(map, u"lastError");
    return e;
}

RecordMap SftpUploadEntry::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"connectionId", rec::value(connectionId));
    rec::set(m, u"localPath", rec::value(localPath));
    rec::set(m, u"localMtimeMs", rec::value(localMtimeMs));
    rec::set(m, u"localSizeBytes", rec::value(localSizeBytes));
    rec::set(m, u"remotePath", rec::value(remotePath));
    rec::set(m, u"uploadedAt", rec::isoValue(uploadedAt));
    rec::set(m, u"lastSyncedAt", rec::isoValue(lastSyncedAt));
    rec::set(m, u"lastError", rec::value(lastError));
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
