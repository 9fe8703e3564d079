#pragma once

#include <QCoroTask>
#include <QString>

namespace quorvel_app {

class WorkspacesState;
namespace offline {
class WorkspaceCache;
}

// The save of the workspaces to the user's cache file, as
// WorkspaceCache::saveWorkspacesInBackground makes it. A save of changes
// fails when a whole save written from elsewhere (the sign-in's merge, say)
// replaced the journal meanwhile; the marks of those changes are taken by
// then, so it is made again whole, from the workspaces as they now stand,
// and what it held still reaches the file. Fails as the save fails.
QCoro::Task<> saveWorkspacesToCache(offline::WorkspaceCache& cache, WorkspacesState& workspaces, QString userKey,
                                    bool pendingSync);

}  // namespace quorvel_app
