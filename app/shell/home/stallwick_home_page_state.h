#pragma once

#include "app/accounts/app_update_controller.h"
#include "app/accounts/app_update_service_io.h"
#include "app/firebase/sync_context.h"
#include "app/inventory/inventory_operations.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/workspace_loader.h"
#include "app/model/business_countries.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/offline_auth_cache.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/shell/home/cloud_services.h"
#include "app/shell/home/local_workspace_persistence.h"
#include "app/shell/home/session_restore.h"
#include "app/shell/home/logout_flow.h"
#include "app/shell/home/message_center.h"
#include "app/shell/home/navigation_state.h"
#include "app/shell/home/session_state.h"
#include "app/shell/home/sync_cycle.h"
#include "app/shell/home/sync_status.h"
#include "app/shell/home/workspaces_state.h"
#include "app/tutorial/tutorial_progress_cache.h"
#include "platform/connectivity/connectivity_client.h"
#include "platform/printing/printing_client.h"
#include "platform/cloud_client/firestore.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace cloud_client {
class AppClient;
}

class Checkout;
class FirestoreBusinessRepository;
class StaffAccounts;
class InventoryCommands;
class SaleReturns;
class SaleSessions;
class SpaAppointments;
class SpaSetup;
class SpaBookingPublisher;
class StockCounts;

namespace ui_kit {
class TutorialTargets;
}

namespace stallwick_app {

class ChildChangeSync;
class HomeTutorial;
class GlobalSearch;
class OlderPages;
class SharedListeners;
class SyncRetry;
class PointOfSale;
class BusinessBranches;
class BusinessSettings;
class DevicePrinterSettings;
class StaffDirectory;
class ReceiptPrinting;
class CheckoutHostImpl;
class InventoryCommandHostImpl;
class SaleReturnsHostImpl;
class SaleSessionsHostImpl;
class SpaAppointmentsHostImpl;
class StockCountsHostImpl;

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
    app_update_service_io::AppUpdateSettings updateSettings{};
    // Ends the program (after an update's Setup was started).
    std::function<void()> closeApplication{};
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
    SyncCycle& syncCycle() { return _syncCycle; }
    // --- workspace sync: child changes, the retry cycle's steps, live
    // listeners, older pages and the recovery of missing sales ---
    ChildChangeSync& childChangeSync() { return *_childChangeSync; }
    SyncRetry& syncRetry() { return *_syncRetry; }
    SharedListeners& sharedListeners() { return *_sharedListeners; }
    OlderPages& olderPages() { return *_olderPages; }
    // The signed-in owner's business repository and the cloud database the
    // queues submit to; the sign-in sets them, logout clears them.
    void setCloudConnection(std::shared_ptr<FirestoreBusinessRepository> repository,
                            std::optional<cloud_client::Firestore> firestore);
    const std::shared_ptr<FirestoreBusinessRepository>& businessRepository() const { return _businessRepository; }
    LogoutFlow& logoutFlow() { return *_logoutFlow; }
    // --- the cloud, sign-in and workspace loading ---
    CloudServices& cloud() { return *_cloud; }
    // A new business repository for the owner, which every cloud step uses
    // from now on; null without a cloud.
    std::shared_ptr<FirestoreBusinessRepository> makeBusinessRepository(const QString& ownerId);
    CloudCoreSync& coreSync() { return *_coreSync; }
    WorkspaceLoader& loader() { return *_loader; }
    const business_countries::Choices& countryChoices() const { return _countryChoices; }
    // The business settings form's choices a new owner's first business takes.
    NewBusinessChoices& newBusinessChoices() { return _newBusinessChoices; }
    // The three queues work for this user from now on.
    void bindQueuesTo(const QString& userId);
    // Forgets what the sync followed for the previous user or business.
    void resetSyncBookkeeping();
    void retryPendingWorkspaceSync() { requestSyncCycle(); }
    void setLoadingWorkspace(bool loading) { _isLoadingWorkspace = loading; }
    // Signed in with `access`, the first entry it may open selected.
    void completeSignIn(const StaffAccess& access);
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

    // --- the operations of the subsystems ---
    InventoryOperations& inventory() { return *_inventory; }

    // --- stores and queues ---
    WorkspaceCache& workspaceCache() { return _workspaceCache; }
    OfflineAuthCache& offlineAuthCache() { return _offlineAuthCache; }
    SaleOutbox& saleOutbox() { return _saleOutbox; }
    InventoryCommandOutbox& inventoryCommandOutbox() { return _inventoryCommandOutbox; }
    BusinessChildOutbox& businessChildOutbox() { return _businessChildOutbox; }
    TutorialProgressCache& tutorialProgressCache() { return _tutorialProgressCache; }

    // --- the operations ---
    SaleSessions& saleSessions() { return *_saleSessions; }
    Checkout& checkout() { return *_checkout; }
    ReceiptPrinting& receiptPrinting() { return *_receiptPrinting; }
    SaleReturns& saleReturns() { return *_saleReturns; }
    PointOfSale& pointOfSale() { return *_pointOfSale; }
    InventoryCommands& inventoryCommands() { return *_inventoryCommands; }
    StockCounts& stockCounts() { return *_stockCounts; }
    SpaAppointments& spaAppointments() { return *_spaAppointments; }
    SpaSetup& spaSetup() { return *_spaSetup; }
    SpaBookingPublisher& spaBookingPublisher() { return *_spaBookingPublisher; }
    // --- accounts: settings, branches, staff, updates ---
    BusinessSettings& businessSettings() { return *_businessSettings; }
    BusinessBranches& branches() { return *_branches; }
    StaffDirectory& staff() { return *_staffDirectory; }
    AppUpdateController& appUpdates() { return *_appUpdates; }
    DevicePrinterSettings& devicePrinters() { return *_devicePrinters; }

    rt::Clock& clock() const { return *_env.clock; }
    const HomeEnvironment& environment() const { return _env; }

    // True when the page was made with the cloud ready and a started cloud
    // app exists; every cloud save, listener and retry tests it first.
    bool _canUseCloudPersistence() const;
    // Login opens the built-in demo workspaces (no cloud options).
    bool demoModeAvailable() const { return !_env.cloudConfigured; }
    bool isLoadingWorkspace() const { return _isLoadingWorkspace; }

    // The active business's trimmed currency, else the default currency text.
    QString displayCurrency() const;
    // A money text in the display currency ("KES 1,250.00").
    QString _formatCurrency(double amount, int decimals = 2) const;

    // The local demo mode's sign-in: every menu entry of the demo workspaces
    // under `cashierName`, the first entry selected when none is.
    void signInLocally(const QString& cashierName);
    // Starts the retry cycle (single-flight); returns at once.
    void requestSyncCycle() { _syncCycle.request(); }
    // Prints the last receipt ("Print" of a floating message).
    void printLastReceipt();

    // Sales of the active business on its business date today.
    qsizetype todaySalesCount() const;
    // The connection kinds changed: offline when empty or all "none"; back
    // online restarts the listeners and runs the retry cycle.
    void _handleConnectivityChanged(const QList<connectivity::ConnectivityResult>& results);
    // The 30-second tick: the time the top bar shows.
    void _onClockTick();

    // The parent of dialogs that belong to no page.
    QWidget* dialogParent() const { return _dialogParent; }
    void setDialogParent(QWidget* parent) { _dialogParent = parent; }

signals:
    // The transaction window: show it with a fresh snapshot, push a fresh
    // snapshot, hide it, create it hidden ahead of use. The window bridge
    // listens.
    void transactionWindowOpenRequested();
    void transactionWindowSnapshotRequested();
    // A fresh snapshot of the sale alone: the window's own edit of it, which
    // changed nothing else.
    void transactionWindowSaleChanged();
    void transactionWindowHideRequested();
    void transactionWindowPrepareRequested();
    // Carts, sessions or the checkout state changed.
    void saleSessionsChanged();
    // The clock the top bar shows moved on.
    void clockTicked();
    // A notification asks the Inventory page for its low- or out-of-stock filter.
    void inventoryFilterRequested(bool lowStockOnly, bool outOfStockOnly);
    // Called after the listeners should restart (back online, a new day).
    void listenersRestartRequested();
    // The update check or download changed what the card and the menu show.
    void appUpdateChanged();

private:
    void scheduleRetry();

    SyncContext syncContext();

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
    SyncCycle _syncCycle;
    QPointer<QWidget> _dialogParent;
    rt::Clock::TimerHandle _clockTimer;
    rt::Clock::TimerHandle _syncRetryTimer;
    connectivity::ConnectivitySubscription _connectivitySubscription;

    std::unique_ptr<SaleSessionsHostImpl> _saleSessionsHost;
    std::unique_ptr<CheckoutHostImpl> _checkoutHost;
    std::unique_ptr<SaleReturnsHostImpl> _saleReturnsHost;
    std::unique_ptr<InventoryCommandHostImpl> _inventoryCommandHost;
    std::unique_ptr<StockCountsHostImpl> _stockCountsHost;
    std::unique_ptr<SpaAppointmentsHostImpl> _spaHost;

    std::unique_ptr<SaleSessions> _saleSessions;
    std::unique_ptr<ReceiptPrinting> _receiptPrinting;
    std::unique_ptr<Checkout> _checkout;
    std::unique_ptr<InventoryCommands> _inventoryCommands;
    std::unique_ptr<SaleReturns> _saleReturns;
    std::unique_ptr<PointOfSale> _pointOfSale;
    std::unique_ptr<StockCounts> _stockCounts;
    std::unique_ptr<SpaAppointments> _spaAppointments;
    std::unique_ptr<SpaSetup> _spaSetup;
    std::unique_ptr<LogoutFlow> _logoutFlow;

    std::shared_ptr<FirestoreBusinessRepository> _businessRepository;
    std::optional<cloud_client::Firestore> _firestore;
    std::unique_ptr<ChildChangeSync> _childChangeSync;
    std::unique_ptr<SyncRetry> _syncRetry;
    std::unique_ptr<SharedListeners> _sharedListeners;
    std::unique_ptr<OlderPages> _olderPages;
    std::unique_ptr<InventoryOperations> _inventory;
    business_countries::Choices _countryChoices = business_countries::Choices::build();
    NewBusinessChoices _newBusinessChoices;
    std::unique_ptr<CloudServices> _cloud;
    std::unique_ptr<CloudCoreSync> _coreSync;
    std::unique_ptr<WorkspaceLoader> _loader;
    std::unique_ptr<SessionRestore> _sessionRestore;
    std::unique_ptr<SpaBookingPublisher> _spaBookingPublisher;
    std::unique_ptr<HomeTutorial> _tutorial;
    std::unique_ptr<GlobalSearch> _globalSearch;
    std::unique_ptr<DevicePrinterSettings> _devicePrinters;
    std::unique_ptr<BusinessSettings> _businessSettings;
    std::unique_ptr<BusinessBranches> _branches;
    std::unique_ptr<StaffAccounts> _staffAccounts;
    std::unique_ptr<StaffDirectory> _staffDirectory;
    std::unique_ptr<app_update_service_io::InstallerVerifier> _installerVerifier;
    std::unique_ptr<app_update_service_io::InstallerLauncher> _installerLauncher;
    std::unique_ptr<AppUpdateController> _appUpdates;
};

}  // namespace stallwick_app
