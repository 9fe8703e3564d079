#pragma once

#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/offline_auth_cache.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/shell/home/local_workspace_persistence.h"
#include "app/shell/home/message_center.h"
#include "app/shell/home/navigation_state.h"
#include "app/shell/home/session_state.h"
#include "app/shell/home/sync_status.h"
#include "app/shell/home/workspaces_state.h"
#include "app/tutorial/tutorial_progress_cache.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"

#include <QObject>

#include <functional>
#include <memory>

namespace stallwick_app {

// What the main window gives its home state.
struct HomeEnvironment {
    // The cloud start succeeded within its time limit.
    bool cloudReady = false;
    // Whether a started cloud app exists now (it may start after the limit).
    std::function<bool()> hasCloudApp = [] { return false; };
    // The program has cloud options. Without them Login opens the built-in
    // demo workspaces.
    bool cloudConfigured = false;
    // Opens the stores; tests give stores in a temporary folder.
    std::function<FileWorkspaceStore()> openStore = [] { return workspace_store_native::openWorkspaceStore(); };
    rt::Clock* clock = nullptr;         // must outlive the state
    rt::RandomSource* random = nullptr; // must outlive the state; rt::SecureRandom outside tests
};

// The single owner of what the main window's screens share: the workspaces,
// the session, the sync status, the stores and queues, and the operations of
// each subsystem. It wires; it holds no page logic and paints nothing. Pages
// read the slices through const views and listen to their typed signals.
class StallwickHomePageState : public QObject {
    Q_OBJECT
public:
    explicit StallwickHomePageState(HomeEnvironment environment, QObject* parent = nullptr);
    ~StallwickHomePageState() override;

    // --- the state slices ---
    WorkspacesState& workspaces() { return _workspaces; }
    const WorkspacesState& workspaces() const { return _workspaces; }
    SessionState& session() { return _session; }
    const SessionState& session() const { return _session; }
    SyncStatus& syncStatus() { return _syncStatus; }
    const SyncStatus& syncStatus() const { return _syncStatus; }
    NavigationState& navigation() { return _navigation; }
    const NavigationState& navigation() const { return _navigation; }
    MessageCenter& messages() { return _messages; }
    ui_kit::Notifier& notifier() { return _messages; }
    WorkspacePersistence& persistence() { return _persistence; }

    // --- stores and queues ---
    WorkspaceCache& workspaceCache() { return _workspaceCache; }
    OfflineAuthCache& offlineAuthCache() { return _offlineAuthCache; }
    SaleOutbox& saleOutbox() { return _saleOutbox; }
    InventoryCommandOutbox& inventoryCommandOutbox() { return _inventoryCommandOutbox; }
    BusinessChildOutbox& businessChildOutbox() { return _businessChildOutbox; }
    TutorialProgressCache& tutorialProgressCache() { return _tutorialProgressCache; }

    rt::Clock& clock() const { return *_env.clock; }
    const HomeEnvironment& environment() const { return _env; }

    // True when the page was made with the cloud ready and a started cloud
    // app exists; every cloud save, listener and retry tests it first.
    bool _canUseCloudPersistence() const;
    // Login opens the built-in demo workspaces (no cloud options).
    bool demoModeAvailable() const { return !_env.cloudConfigured; }
    bool isLoadingWorkspace() const { return _isLoadingWorkspace; }

    // The local demo mode's sign-in: every menu entry of the demo workspaces
    // under `cashierName`, the first entry selected when none is.
    void signInLocally(const QString& cashierName);

private:
    HomeEnvironment _env;
    WorkspacesState _workspaces;
    SessionState _session;
    SyncStatus _syncStatus;
    NavigationState _navigation{_workspaces, _session};
    MessageCenter _messages;
    // Created in this order, each on a store of its own.
    WorkspaceCache _workspaceCache;
    OfflineAuthCache _offlineAuthCache;
    SaleOutbox _saleOutbox;
    InventoryCommandOutbox _inventoryCommandOutbox;
    BusinessChildOutbox _businessChildOutbox;
    TutorialProgressCache _tutorialProgressCache;
    bool _isLoadingWorkspace = true;
    LocalWorkspacePersistence _persistence;
};

}  // namespace stallwick_app
