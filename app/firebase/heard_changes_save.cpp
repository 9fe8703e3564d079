/*
 * Saves the workspaces in memory to the signed-in user's cache, stepping aside while a local save
 * or load is under way, and logs a std::exception instead of passing it to the caller.
 */
#include "app/firebase/heard_changes_save.h"

#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_cache_save.h"
#include "platform/runtime/logger.h"

#include <exception>
#include <optional>

namespace quorvel_app::firebase {

QCoro::Task<> saveHeardChanges(const SyncContext& c, std::function<bool()> stillWanted, QString what) {
    const std::optional<QString> userId = c.session.signedInUserId();
    const auto localSaveBusy = [&c] {
        return c.status.counters().hasPendingLocalPersist || (c.isPersisting && c.isPersisting()) ||
               (c.isLoadingWorkspace && c.isLoadingWorkspace());
    };
    if (!userId || localSaveBusy()) co_return;
    try {
        auto pendingRead = c.cache.pendingSync(*userId);
        const bool pending = co_await std::move(pendingRead);
        // The wait may have changed every condition, so all are asked again; stillWanted stands
        // first because short-circuiting then keeps a stale `c` untouched.
        if (!stillWanted() || localSaveBusy() || c.session.signedInUserId() != userId) co_return;
        auto saving = saveWorkspacesToCache(c.cache, c.workspaces, *userId, pending);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        rt::logFailure(what, error);
    }
}

}  // namespace quorvel_app::firebase
