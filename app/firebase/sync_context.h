#pragma once

// What the workspace sync operations (child changes, retry cycle, live
// listeners, older pages) share of the home page: the state slices, the
// stores and queues, and the cloud. The home state builds one and owns the
// operations; nothing here is owned.

#include "platform/cloud_client/firestore.h"
#include "platform/runtime/clock.h"

#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::offline {
class BusinessChildOutbox;
class InventoryCommandOutbox;
class SaleOutbox;
class WorkspaceCache;
}  // namespace quorvel_app::offline
namespace quorvel_app {
class SessionState;
class SyncStatus;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::firebase {

class FirestoreBusinessRepository;

struct SyncContext {
    WorkspacesState& workspaces;
    SessionState& session;
    SyncStatus& status;
    offline::WorkspaceCache& cache;
    offline::BusinessChildOutbox& childOutbox;
    offline::SaleOutbox& saleOutbox;
    offline::InventoryCommandOutbox& inventoryOutbox;
    rt::Clock& clock;
    // The signed-in owner's repository; null without a cloud or signed out.
    std::function<std::shared_ptr<FirestoreBusinessRepository>()> repository;
    // The cloud database the queues submit to; none without a cloud.
    std::function<std::optional<cloud_client::Firestore>()> firestore;
    // The cloud start succeeded and a cloud app exists.
    std::function<bool()> canUseCloud;
    std::function<bool()> isLoadingWorkspace;
    // A local save of the workspaces runs now.
    std::function<bool()> isPersisting;
    // A core save or sync is still owed to the cloud (may be empty: none).
    std::function<bool()> coreSyncOwed;
    // Schedules a whole-workspace save that also syncs the cores.
    std::function<void()> queueBusinessPersist;
    // The active workspace is a spa business.
    std::function<bool()> isSpaBusiness;
};

}  // namespace quorvel_app::firebase
