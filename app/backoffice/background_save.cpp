/*
 * Hands a workspace save to the runtime as a detached coroutine.
 */
#include "app/backoffice/background_save.h"

#include "app/state/workspace_persistence.h"
#include "platform/runtime/async.h"

namespace quorvel_app::backoffice {

void saveWorkspacesInBackground(WorkspacePersistence& persistence) {
    // Passed as a parameter, not captured: captures would die with the temporary lambda. The
    // persistence object must outlive the save.
    rt::startDetached(
        [](WorkspacePersistence& target) -> QCoro::Task<> { co_await target.persistBusinessesOrNotify(); }(persistence),
        QStringLiteral("save the workspaces"));
}

}  // namespace quorvel_app::backoffice
