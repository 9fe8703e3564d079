#pragma once

#include "app/accounts/app_update_service_io.h"
#include "app/firebase/workspace_loader.h"
#include "app/inventory/stock_alerts.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/offline_auth_cache.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/shell/home/dialog_confirmer.h"
#include "app/shell/home/local_workspace_persistence.h"
#include "app/state/message_center.h"
#include "app/page_contract/navigation_state.h"
#include "app/state/session_state.h"
#include "app/state/shared_services.h"
#include "app/shell/home/sync_cycle.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "app/tutorial/tutorial_progress_cache.h"
#include "platform/connectivity/connectivity_client.h"
#include "platform/cloud_client/firestore.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/heap_return.h"
#include "platform/runtime/random_source.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace cloud_client {
class AppClient;
class AuthDelegate;
class FirestoreDelegate;
}  // namespace cloud_client

namespace printing {
class PrintingService;
}

namespace quorvel_app::firebase { class FirestoreBusinessRepository; }

namespace quorvel_app::ui_kit {
class TutorialTargets;
}

namespace quorvel_app {

namespace accounts { class AccountsFeature; }
namespace backoffice { class BackofficeFeature; }
namespace firebase { class CloudConnection; }
class CloudServices;
class GlobalSearch;
struct GlobalSearchSources;
class HomeTutorial;
namespace inventory { class InventoryFeature; }
class LogoutFlow;
namespace pos { class PosFeature; }
class SessionRestore;
namespace spa { class SpaFeature; }
namespace firebase { class SyncFeature; }

// What the main window gives its home state.
struct HomeEnvironment {
    // The cloud start succeeded within its time limit.
    bool cloudReady = false;
    // Whether a started cloud app exists now (it may start after the limit).
    std::function<bool()> hasCloudApp = [] { return false; };
    // Whether the host said, when the cloud app started, that nobody was
    // signed in: then there is no sign-in to restore, and the sign-in screen
    // shows without waiting for the sign-in service's first report.
    std::function<bool()> startedSignedOut = [] { return false; };
    // The program has cloud options. Without them Login opens the built-in
    // demo workspaces.
    bool cloudConfigured = false;
    // Opens the stores; tests give stores in a temporary folder.
    std::function<offline::FileWorkspaceStore()> openStore = [] { return offline::workspace_store_native::openWorkspaceStore(); };
    // The printers; none prints nothing and finds no printer.
    std::shared_ptr<printing::PrintingService> printing{};
    // Connection kinds and their changes; none counts as always online.
    std::shared_ptr<connectivity::ConnectivityService> connectivity{};
    // The receipt font of the app's data folder.
    QString receiptFontFile{};
    // The cloud clients' channels; none without a cloud.
    std::shared_ptr<cloud_client::AuthDelegate> authDelegate{};
    std::shared_ptr<cloud_client::FirestoreDelegate> firestoreDelegate{};
    // The default cloud app's document database; an invalid handle while
    // there is none.
    std::function<cloud_client::Firestore()> firestore = [] { return cloud_client::Firestore(); };
    // The cloud apps, for the temporary app a new staff login is made on;
    // none without a cloud. Must outlive the state.
    cloud_client::AppClient* apps = nullptr;
    // The app root's appearance: whether it is light, and the switch.
    std::function<bool()> isLightTheme = [] { return true; };
    std::function<void(bool light)> setLightTheme{};
    // Where updates come from; empty settings never check.
    accounts::app_update_service_io::AppUpdateSettings updateSettings{};
    // Ends the program (after an update's Setup was started).
    std::function<void()> closeApplication{};
    rt::Clock* clock = nullptr;         // must outlive the state
    rt::RandomSource* random = nullptr; // must outlive the state; rt::SecureRandom outside tests
};

// The main window's life cycle: start, restore, timers, connectivity, sign-in
// and logout. It owns what the screens share (the state slices, the stores and
// queues, messages to the user, persistence, the cloud connection) and the
// feature objects built from them. It wires; it holds no feature logic and
// paints nothing. Pages get the shared services and their feature, never this.
class QuorvelHomePageState : public QObject {
    Q_OBJECT
public:
    explicit QuorvelHomePageState(HomeEnvironment environment, QObject* parent = nullptr);
    ~QuorvelHomePageState() override;

    // From the start to the first connectivity check (changes count from the start).
    static constexpr std::chrono::milliseconds kFirstConnectivityCheckDelay{250};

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
    quorvel_app::Notifier& notifier() { return _messages; }
    WorkspacePersistence& persistence() { return _persistence; }
    SyncCycle& syncCycle() { return _syncCycle; }
    // The signed-in owner's business repository and the cloud database the
    // queues submit to; the sign-in sets them, logout clears them.
    // Signs the cloud user out and drops the cloud connection; throws on failure.
    QCoro::Task<> signOutOfCloud();
    void setCloudConnection(std::shared_ptr<firebase::FirestoreBusinessRepository> repository,
                            std::optional<cloud_client::Firestore> firestore);
    firebase::CloudConnection& cloudConnection() { return *_cloudConnection; }
    // What every feature is built from.
    SharedServices sharedServices();
    LogoutFlow& logoutFlow() { return *_logoutFlow; }
    // --- the cloud, sign-in and workspace loading ---
    CloudServices& cloud() { return *_cloud; }
    // A new business repository for the owner, which every cloud step uses
    // from now on; null without a cloud.
    std::shared_ptr<firebase::FirestoreBusinessRepository> makeBusinessRepository(const QString& ownerId);
    // The business settings form's choices a new owner's first business takes.
    firebase::NewBusinessChoices& newBusinessChoices() { return _newBusinessChoices; }
    // The three queues work for this user from now on.
    void bindQueuesTo(const QString& userId);
    void retryPendingWorkspaceSync() { requestSyncCycle(); }
    void setLoadingWorkspace(bool loading);
    // Signed in with `access`, the first entry it may open selected.
    void completeSignIn(const accounts::StaffAccess& access);
    // Back to the signed-out demo workspaces (logout without its checks).
    void resetToSignedOut();
    // The guided tour's progress of the user, and its automatic start.
    QCoro::Task<> loadTutorialProgress(QString userId, bool readCloud);
    void scheduleAutomaticTutorial();
    // The guided tour: progression, progress and the regions it points at.
    HomeTutorial& tutorial() { return *_tutorial; }
    ui_kit::TutorialTargets& tutorialTargets();
    // The global search: its text, index and record requests.
    GlobalSearch& globalSearch() { return *_globalSearch; }

    // --- the features ---
    pos::PosFeature& pos() { return *_pos; }
    inventory::InventoryFeature& inventory() { return *_inventory; }
    backoffice::BackofficeFeature& backoffice() { return *_backoffice; }
    spa::SpaFeature& spa() { return *_spa; }
    accounts::AccountsFeature& accounts() { return *_accounts; }
    // Workspace sync: child changes, the retry cycle's steps, live listeners,
    // older pages, the core sync and workspace loading.
    firebase::SyncFeature& sync() { return *_sync; }

    // --- stores and queues ---
    offline::WorkspaceCache& workspaceCache() { return _workspaceCache; }
    offline::OfflineAuthCache& offlineAuthCache() { return _offlineAuthCache; }
    offline::SaleOutbox& saleOutbox() { return _saleOutbox; }
    offline::InventoryCommandOutbox& inventoryCommandOutbox() { return _inventoryCommandOutbox; }
    offline::BusinessChildOutbox& businessChildOutbox() { return _businessChildOutbox; }
    tutorial::TutorialProgressCache& tutorialProgressCache() { return _tutorialProgressCache; }


    rt::Clock& clock() const { return *_env.clock; }
    const HomeEnvironment& environment() const { return _env; }

    // True when the page was made with the cloud ready and a started cloud
    // app exists; every cloud save, listener and retry tests it first.
    bool canUseCloudPersistence() const;
    // Login opens the built-in demo workspaces (no cloud options).
    bool demoModeAvailable() const { return !_env.cloudConfigured; }
    bool isLoadingWorkspace() const { return _isLoadingWorkspace; }

    // The local demo mode's sign-in: every menu entry of the demo workspaces
    // under `cashierName`, the first entry selected when none is.
    void signInLocally(const QString& cashierName);
    // Starts the retry cycle (single-flight); returns at once.
    void requestSyncCycle() { _syncCycle.request(); }

    // Sales of the active business on its business date today.
    qsizetype todaySalesCount() const;
    // The active business's stock alerts; none without a business.
    inventory::StockAlertCounts activeStockAlerts();
    // The connection kinds changed: offline when empty or all "none"; back
    // online restarts the listeners and runs the retry cycle.
    void handleConnectivityChanged(const QList<connectivity::ConnectivityResult>& results);
    // The 30-second tick: the time the top bar shows.
    void onClockTick();

    // The parent of dialogs that belong to no page.
    QWidget* dialogParent() const { return _dialogParent; }
    void setDialogParent(QWidget* parent) { _dialogParent = parent; }

signals:
    // The clock the top bar shows moved on.
    void clockTicked();

private:
    void scheduleRetry();
    // The constructor's steps, in this order.
    void _buildFeatures();
    void _wireSyncIntoFeatures();
    void _buildAccounts();
    firebase::NewBusinessChoices _newBusinessChoicesOrDefaults() const;
    void _watchConnectivity();
    // Whether the cloud has the session's user signed in: an offline
    // session has no cloud sign-in until its password is given again.
    bool _signedInToCloud();
    void _openSignedOut();
    // New online bookings, with a "View" that opens the appointments.
    void _announceOnlineBookings(int count);
    // What the global search reads: the active business, staff and access.
    GlobalSearchSources _globalSearchSources();

    HomeEnvironment _env;
    WorkspacesState _workspaces;
    SessionState _session;
    SyncStatus _syncStatus;
    NavigationState _navigation{_workspaces, _session};
    MessageCenter _messages;
    // Created in this order, each on a store of its own.
    offline::WorkspaceCache _workspaceCache;
    offline::OfflineAuthCache _offlineAuthCache;
    offline::SaleOutbox _saleOutbox;
    offline::InventoryCommandOutbox _inventoryCommandOutbox;
    offline::BusinessChildOutbox _businessChildOutbox;
    tutorial::TutorialProgressCache _tutorialProgressCache;
    bool _isLoadingWorkspace = true;
    // A large shop's load and its listener's answers copy the catalogue
    // several times over on workers: the freed pages go back afterwards.
    rt::HeapReturn _heapReturn;
    LocalWorkspacePersistence _persistence;
    SyncCycle _syncCycle;
    QPointer<QWidget> _dialogParent;
    DialogConfirmer _confirmer{_dialogParent};
    rt::Clock::TimerHandle _clockTimer;
    rt::Clock::TimerHandle _syncRetryTimer;
    rt::Clock::TimerHandle _firstConnectivityCheck;
    connectivity::ConnectivitySubscription _connectivitySubscription;

    std::unique_ptr<firebase::CloudConnection> _cloudConnection;
    std::unique_ptr<inventory::InventoryFeature> _inventory;
    std::unique_ptr<pos::PosFeature> _pos;
    std::unique_ptr<spa::SpaFeature> _spa;
    std::unique_ptr<LogoutFlow> _logoutFlow;
    firebase::NewBusinessChoices _newBusinessChoices;
    std::unique_ptr<CloudServices> _cloud;
    std::unique_ptr<firebase::SyncFeature> _sync;
    std::unique_ptr<backoffice::BackofficeFeature> _backoffice;
    std::unique_ptr<SessionRestore> _sessionRestore;
    std::unique_ptr<HomeTutorial> _tutorial;
    std::unique_ptr<GlobalSearch> _globalSearch;
    std::unique_ptr<accounts::AccountsFeature> _accounts;
};

}  // namespace quorvel_app
