/*
 * Tries the save once; if a save of changes fails and the workspaces still exist, saves them
 * whole, and any other failure goes to the caller.
 */
#include "app/state/workspace_cache_save.h"

#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_journal.h"
#include "app/state/workspaces_state.h"

#include <QPointer>

#include <exception>

namespace quorvel_app {

QCoro::Task<> saveWorkspacesToCache(offline::WorkspaceCache& cache, WorkspacesState& workspaces, QString userKey,
                                    bool pendingSync) {
    // Turns null if the workspaces are destroyed during the wait.
    const QPointer<WorkspacesState> shown(&workspaces);
    const bool ofChanges = cache.acceptsChanges(userKey);
    std::exception_ptr failure;
    try {
        auto save = cache.saveWorkspacesInBackground(userKey, workspaces.businesses(), pendingSync);
        co_await std::move(save);
    } catch (...) {
        // A handler cannot co_await, so the failure is kept and the second save runs after it.
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (!ofChanges || !shown) std::rethrow_exception(failure);
    QList<BusinessWorkspace> businesses = shown->businesses();
    offline::workspace_journal::clearChanges(businesses);
    auto whole = cache.saveInBackground(userKey, offline::WorkspaceCache::snapshotOf(businesses), pendingSync);
    // Released before the wait, since an edit made meanwhile would have to copy lists this copy
    // still shares.
    businesses = {};
    co_await std::move(whole);
}

}  // namespace quorvel_app
