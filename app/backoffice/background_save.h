#pragma once

namespace quorvel_app {
class WorkspacePersistence;
}

namespace quorvel_app::backoffice {

// Starts a whole-workspace save and returns at once: after a single-record
// save failed and its change was put back, the workspace cache must still get
// the restored state. The save reports its own failure.
void saveWorkspacesInBackground(WorkspacePersistence& persistence);

}  // namespace quorvel_app::backoffice
