#pragma once

// The program's state for a benchmark: an AppState on a fresh Documents folder whose secrets stay in
// memory.

#include "core/paths.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/app/app_state.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/storage/storage_service.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <memory>

namespace qo::bench {

struct BenchApp {
    explicit BenchApp(const AppStateCollaborators &collaborators = {}) {
        setDocumentsDirOverride(home.path());
        storage = std::make_unique<StorageService>(std::make_shared<MemorySecretsStore>());
        test::runTask(storage->init());
        app = std::make_unique<AppState>(recentDirs, sshDirKeys, *storage, collaborators);
    }

    QTemporaryDir home;
    std::unique_ptr<StorageService> storage;
    RecentDirsStore recentDirs;
    SshDirKeysService sshDirKeys;
    std::unique_ptr<AppState> app;
};

}  // namespace qo::bench
