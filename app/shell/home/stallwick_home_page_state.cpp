/*
 * Builds the parts behind the main window in one long constructor and joins them with callbacks,
 * then keeps them going with a 30-second clock tick and a 60-second sync request. Changes to the
 * workspaces, the session or the connection arrive as signals or callbacks, and from here they
 * restart listeners, drop cached search data, refill the settings form or ask for a sync. The
 * owner's repository and cloud database are shared by many parts and change at sign-in and logout,
 * so the parts fetch them through callbacks instead of keeping their own copy. Construction order
 * matters: a part taken by reference must already exist, while a part reached through a callback
 * may be made later. The constructor ends by showing the demo workspaces and, when a cloud is
 * available, trying to restore the last sign-in.
 */
#include "app/shell/home/stallwick_home_page_state.h"

#include "app/accounts/business_branches.h"
#include "app/accounts/business_settings.h"
#include "app/accounts/staff_directory.h"
#include "app/accounts/staff_repository.h"
#include "app/firebase/child_change_sync.h"
#include "app/pos/device_printer_settings.h"
#include "app/firebase/older_pages.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_retry.h"
#include "app/pos/point_of_sale.h"

#include "app/inventory/inventory_commands.h"
#include "app/inventory/stock_counts.h"
#include "app/model/currency_text.h"
#include "app/pos/checkout.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "app/shell/home/demo_workspaces.h"
#include "app/shell/home/global_search.h"
#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/operation_hosts.h"
#include "app/spa/spa_demo.h"
#include "app/spa/spa_appointments.h"
#include "app/spa/spa_booking_link.h"
#include "app/spa/spa_setup.h"
#include "app/spa/spa_shared_appointments.h"
#include "app/backoffice/sales_dashboard.h"
#include "platform/runtime/async.h"

#include "app/firebase/snapshot_merges.h"
#include "app/model/business_time.h"

#include <QTimeZone>

namespace stallwick_app {

namespace {

// Printing where no printing service exists (tests, a window without one):
// there is no printer and nothing prints.
class NoPrinting final : public printing::PrintingService {
public:
    QCoro::Task<QList<printing::Printer>> listPrinters() override { co_return QList<printing::Printer>{}; }
    QCoro::Task<bool> canPrint() override { co_return false; }
    // The layout callback is left unnamed and is not called, so no PDF is built for a print that
    // cannot happen.
    QCoro::Task<bool> layoutPdf(LayoutCallback, QString, printing::PageFormat, printing::PrintJobOptions) override {
        co_return false;
    }
    QCoro::Task<bool> directPrintPdf(printing::Printer, QByteArray, QString, printing::PageFormat,
                                     printing::PrintJobOptions) override {
        co_return false;
    }
};

// The workspace loader's listener steps. A load starts with no sales marks of
// the workspaces it replaces.
QCoro::Task<> stopSharedListeners(SharedListeners& listeners) {
    // Stopping comes first, so a listener still running cannot add new marks after they were
    // forgotten.
    listeners.stop();
    listeners.forgetSaleIdentities();
    co_return;
}

// start() is an ordinary call, but the loader's step must return a task. A QCoro task runs as soon
// as it is called, so the listeners have started by the time the caller gets the task back.
QCoro::Task<> startSharedListeners(SharedListeners& listeners) {
    listeners.start();
    co_return;
}

}  // namespace

// The clock and the random source are dereferenced here, so both pointers must be set before the
// state is made. The initialisers run in the order the members are declared in the header, not in
// the order of this list; _persistence takes references to the workspaces, session, status, cache
// and child queue, so it has to stay declared after them. Its loading test is a callback because
// the flag changes throughout the state's life.
StallwickHomePageState::StallwickHomePageState(HomeEnvironment environment, QObject* parent)
    : QObject(parent),
      _env(std::move(environment)),
      _workspaceCache(_env.openStore(), *_env.clock),
      _offlineAuthCache(_env.openStore(), *_env.clock, *_env.random),
      _saleOutbox(*_env.clock, _env.openStore()),
      _inventoryCommandOutbox(*_env.clock, _env.openStore()),
      _businessChildOutbox(_env.openStore()),
      _tutorialProgressCache(_env.openStore()),
      _persistence({.workspaces = _workspaces,
                    .session = _session,
                    .syncStatus = _syncStatus,
                    .cache = _workspaceCache,
                    .childOutbox = _businessChildOutbox,
                    .notifier = _messages,
                    .clock = *_env.clock,
                    .isLoadingWorkspace = [this] { return _isLoadingWorkspace; }}),
      _syncCycle({.status = _syncStatus,
                  .cloudUsable = [this] { return _canUseCloudPersistence() && _session.staffAccess(); }}) {
    // This must happen before ReceiptPrinting is made further down, which is handed this pointer;
    // from here on the environment holds a printing service in every case.
    if (!_env.printing) _env.printing = std::make_shared<NoPrinting>();
    _syncStatus.followQueues(_saleOutbox, _inventoryCommandOutbox, _businessChildOutbox);
    // The sign-in screen shows how far the cached workspace's opening has come.
    _workspaceCache.setOpenProgress([this](int percent) { _session.setWorkspaceOpening(percent); });

    // The hosts receive a state that is still being built: at this point the operations, the sync
    // parts and the cloud services are null pointers. The hosts come before the operations because
    // those take them by reference, and the header declares them first so that they are also
    // destroyed last.
    _saleSessionsHost = std::make_unique<SaleSessionsHostImpl>(*this);
    _checkoutHost = std::make_unique<CheckoutHostImpl>(*this);
    _saleReturnsHost = std::make_unique<SaleReturnsHostImpl>(*this);
    _inventoryCommandHost = std::make_unique<InventoryCommandHostImpl>(*this);
    _stockCountsHost = std::make_unique<StockCountsHostImpl>(*this);
    _spaHost = std::make_unique<SpaAppointmentsHostImpl>(*this);

    // Checkout and PointOfSale below take this object by reference, so it has to be made before
    // them.
    _saleSessions = std::make_unique<SaleSessions>(*_saleSessionsHost, *_env.clock);
    ReceiptPrinting::Hooks hooks;
    // Receipts are mostly printed from the transaction window, which stands
    // in front of the main window: it shows what became of the printing too.
    hooks.showMessage = [this](const QString& text, std::optional<std::chrono::milliseconds> duration) {
        _messages.showCashSaleMessage(text, {.duration = duration});
    };
    hooks.stateChanged = [this] { emit saleSessionsChanged(); };
    hooks.activeBusiness = [this] { return _workspaces.activeBusiness(); };
    hooks.editActiveBusiness = [this](const std::function<void(BusinessWorkspace&)>& change) {
        _workspaces.editActive(RecordKind::settings, change);
    };
    hooks.queueBusinessPersist = [this] {
        // The lambda captures nothing and takes the persistence as a parameter on purpose. A
        // coroutine's parameters are kept in its frame, but captures stay in the lambda object,
        // which is gone at the end of this statement while the save may still be waiting.
        rt::startDetached(
            [](WorkspacePersistence& persistence) -> QCoro::Task<> { co_await persistence.persistBusinessesOrNotify(); }(
                _persistence),
            QStringLiteral("save the workspaces"));
    };
    // The printer is a choice of this computer, kept beside the workspaces.
    _devicePrinters = std::make_unique<DevicePrinterSettings>(_env.openStore(), *_env.clock);
    hooks.devicePrinter = [this](const QString& businessId)
        -> std::optional<std::pair<PrinterConnectionType, QString>> {
        const auto choice = _devicePrinters->choiceFor(businessId);
        // No value means that nothing was chosen on this computer for this business, which is
        // different from a stored choice.
        if (!choice) return std::nullopt;
        return std::pair{choice->type, choice->name};
    };
    hooks.storeDevicePrinter = [this](const QString& businessId, PrinterConnectionType type, const QString& name) {
        _devicePrinters->setChoice(businessId, {type, name});
    };
    // The settings form is made much later in this constructor, so the pointer is tested; until
    // then the answer is that nothing is syncing.
    hooks.isSyncingBusinessProfile = [this] { return _businessSettings && _businessSettings->isSyncing(); };
    // The hooks are moved away here, so every hook has to be filled in above this line.
    _receiptPrinting = std::make_unique<ReceiptPrinting>(_env.printing, _env.receiptFontFile, std::move(hooks));
    _checkout = std::make_unique<Checkout>(*_checkoutHost, *_saleSessions, _saleOutbox, _workspaceCache, *_env.clock,
                                           *_env.random);
    _inventoryCommands = std::make_unique<InventoryCommands>(*_inventoryCommandHost, *_env.clock);
    _saleReturns = std::make_unique<SaleReturns>(*_saleReturnsHost, *_env.clock);
    _pointOfSale = std::make_unique<PointOfSale>(PointOfSale::Dependencies{
        .workspaces = _workspaces,
        .session = _session,
        .notifier = _messages,
        .persistence = _persistence,
        .sessions = *_saleSessions,
        .checkout = *_checkout,
        .printing = *_receiptPrinting,
        .clock = *_env.clock,
        .formatCurrency = [this](double amount) { return _formatCurrency(amount); },
    });
    // Stock counts work through the inventory commands, and the inventory operations below take
    // both by reference, which fixes the order of the three.
    _stockCounts = std::make_unique<StockCounts>(*_stockCountsHost, *_inventoryCommands, *_env.clock);
    _inventory = std::make_unique<InventoryOperations>(InventoryDependencies{.workspaces = _workspaces,
                                                                             .session = _session,
                                                                             .persistence = _persistence,
                                                                             .notifier = _messages,
                                                                             .clock = *_env.clock,
                                                                             .commands = *_inventoryCommands,
                                                                             .stockCounts = *_stockCounts,
                                                                             .productsDeleted =
                                                                                 [this](const QString& businessId,
                                                                                        const QList<Product>& products) {
                                                                                     // Deleting products also has to reach the sale
                                                                                     // sessions, which know nothing of the inventory by
                                                                                     // themselves; otherwise a session could go on
                                                                                     // holding a product that no longer exists.
                                                                                     _saleSessions->_removeDeletedProducts(
                                                                                         businessId, products);
                                                                                 }});
    _spaAppointments = std::make_unique<SpaAppointments>(*_spaHost, *_env.clock);
    _spaSetup = std::make_unique<SpaSetup>(*_spaHost, *_env.clock);
    _logoutFlow = std::make_unique<LogoutFlow>(*this);
    // The cloud is given as three questions asked at the time of use. The database is the
    // connected owner's when there is one, else the environment's default, which is an invalid
    // handle when no cloud was supplied.
    _spaBookingPublisher = std::make_unique<SpaBookingPublisher>(
        *_spaHost, *_env.clock,
        SpaCloudAccess{[this] { return _canUseCloudPersistence(); }, [this] { return _syncStatus.isOffline(); },
                       [this] { return _firestore ? *_firestore : _env.firestore(); }},
        spa_booking_link::bookingSiteBase());

    // Workspace sync: the retry cycle's cloud steps, durable child saves,
    // the live listeners and older pages.
    _childChangeSync = std::make_unique<ChildChangeSync>(syncContext());
    // The retry steps and the listeners share the one ChildChangeSync made above, so it must exist
    // first. OlderPages in turn is given the listeners' set of older loaded sales, so it follows
    // them.
    _syncRetry = std::make_unique<SyncRetry>(syncContext(), *_childChangeSync);
    _sharedListeners = std::make_unique<SharedListeners>(syncContext(), *_childChangeSync);
    _olderPages = std::make_unique<OlderPages>(syncContext(), _sharedListeners->olderLoadedSaleIdentities());
    _olderPages->requestSyncCycle = [this] { _syncCycle.request(); };
    // _syncCycle was made in the initialiser list, before SyncRetry existed, so its cloud work is
    // attached here. A request made earlier would have had no cloud steps to run.
    _syncCycle.cloudSteps = [this] { return _syncRetry->retryPendingWorkspaceSync(); };
    // A borrowed pointer: this state owns the object, and the persistence was likewise made too
    // early to receive it.
    _persistence.childChangeSync = _childChangeSync.get();
    _sharedListeners->productsReplaced = [this] { emit transactionWindowSnapshotRequested(); };
    _sharedListeners->onlineBookingsArrived = [this](int count) {
        ui_kit::MessageOptions options;
        options.actionLabel = QStringLiteral("View");
        options.action = [this] {
            // The entry is looked up when the action is pressed, among the entries the user may
            // open at that moment. If Appointments is not one of them, the press changes nothing.
            for (const AppMenuItem* entry : _navigation.accessibleMenuItems()) {
                if (entry->title != QLatin1String("Appointments")) continue;
                _navigation.setSelectedMenuItem(entry);
                break;
            }
        };
        _messages.showMessage(spa_shared_appointments::newBookingsMessage(count), options);
    };
    _sharedListeners->mergeSpaRows = [](const BusinessWorkspace& business, const rt::List& rows,
                                        const rt::DateTime& now) {
        spa_shared_appointments::MergeResult merged =
            spa_shared_appointments::merge(business.spaAppointments, rows, business.spaServices, now);
        return SpaSnapshotMerge{std::move(merged.appointments), merged.newPublicBookings};
    };
    connect(this, &StallwickHomePageState::listenersRestartRequested, this, [this] {
        // A restart can be asked for by the network or the core sync at any time, so this test
        // keeps the listeners off while nobody is signed in.
        if (_session.signedInUserId()) _sharedListeners->start();
    });
    // Another business: its own listeners, none of the last one's sales marks.
    connect(&_workspaces, &WorkspacesState::activeBusinessChanged, this, [this] {
        // The marks are dropped before the restart, so that the new business's first results are
        // not compared with the old one's sales. The restart happens only if listeners were
        // already running: changing the business must not switch them on by itself.
        _sharedListeners->forgetSaleIdentities();
        if (_sharedListeners->isListening()) _sharedListeners->start();
    });
    connect(&_session, &SessionState::accessChanged, this, [this] {
        // The signal also fires for changes of access while a user stays signed in, and those must
        // leave the listeners running.
        if (_session.signedInUserId()) return;
        _sharedListeners->stop();
        _sharedListeners->forgetSaleIdentities();
    });

    _cloud = std::make_unique<CloudServices>(CloudServices::Dependencies{
        .authDelegate = _env.authDelegate,
        .firestoreDelegate = _env.firestoreDelegate,
        .hasCloudApp = _env.hasCloudApp,
        .clock = _env.clock});
    // The repository is fetched through a callback because each sign-in replaces it. Restarting
    // goes through the signal instead of calling the listeners directly, so the signed-in test
    // connected above applies here too.
    _coreSync = std::make_unique<CloudCoreSync>(CloudCoreSync::Dependencies{
        .workspaces = _workspaces,
        .session = _session,
        .syncStatus = _syncStatus,
        .cache = _workspaceCache,
        .childOutbox = _businessChildOutbox,
        .clock = *_env.clock,
        .canUseCloud = [this] { return _canUseCloudPersistence(); },
        .repository = [this] { return _businessRepository; },
        .localSaveSerial = [this] { return _persistence.localSaveSerial(); },
        .restartListeners = [this] { emit listenersRestartRequested(); },
        .defaultAccent = [] { return kLightThemeAccent; }});
    // This joins the two halves of saving: the local save comes first, and the cloud sync is
    // queued from it.
    _persistence.afterLocalSave = [this] { _coreSync->_queueBusinessCloudSync(); };
    // Several of these callbacks use parts made later, such as the staff directory. That works
    // because they are called only during a load, and nothing in this constructor starts one
    // before those parts exist.
    _loader = std::make_unique<WorkspaceLoader>(WorkspaceLoader::Dependencies{
        .workspaces = _workspaces,
        .session = _session,
        .syncStatus = _syncStatus,
        .cache = _workspaceCache,
        .childOutbox = _businessChildOutbox,
        .saleOutbox = _saleOutbox,
        .inventoryOutbox = _inventoryCommandOutbox,
        .coreSync = *_coreSync,
        .clock = *_env.clock,
        .canUseCloud = [this] { return _canUseCloudPersistence(); },
        .makeRepository = [this](const QString& ownerId) { return makeBusinessRepository(ownerId); },
        .hasPendingLocalPersist = [this] { return _syncStatus.counters().hasPendingLocalPersist; },
        .localSaveSerial = [this] { return _persistence.localSaveSerial(); },
        .setLoadingWorkspace = [this](bool loading) { _isLoadingWorkspace = loading; },
        .newBusinessChoices = [this] { return _newBusinessChoices; },
        .defaultAccent = [] { return kLightThemeAccent; },
        .stopListeners = [this] { return stopSharedListeners(*_sharedListeners); },
        .startListeners = [this] { return startSharedListeners(*_sharedListeners); },
        .readQueues = [this] { return _syncRetry->readQueues(); },
        .refreshTodaySummary = [this] { return _syncRetry->refreshTodaySummary(); },
        .loadStaffMembers = [this] { return _staffDirectory->_loadStaffMembers(); },
        .retryPendingWorkspaceSync = [this] { requestSyncCycle(); },
        .resetSyncBookkeeping = [this] { resetSyncBookkeeping(); }});
    // SyncRetry was made before the core sync, so these two questions are attached once both
    // exist.
    _syncRetry->isCoreSyncPaused = [this] { return _coreSync->isPaused(); };
    _syncRetry->resolveMatchingCloudRevision = [this] { return _coreSync->_resolveMatchingCloudRevision(); };
    _sessionRestore = std::make_unique<SessionRestore>(*this);
    _tutorial = std::make_unique<HomeTutorial>(*this);
    // The sources are gathered anew at each call, and the business is copied, so a search works on
    // one fixed state even if the workspaces change meanwhile. With no active business the search
    // gets an empty optional.
    _globalSearch = std::make_unique<GlobalSearch>([this] {
        const BusinessWorkspace* business = _workspaces.activeBusiness();
        return GlobalSearchSources{
            .business = business ? std::optional<BusinessWorkspace>(*business) : std::nullopt,
            .staffMembers = _staffDirectory ? _staffDirectory->members() : QList<StaffMember>(),
            .canAccessMenu = [this](const QString& title) { return _navigation.canAccessMenu(title); },
            .formatAmount = [this](double amount) { return _formatCurrency(amount); }};
    });
    // Every record kind is watched, because an index built from old records would offer results
    // that are gone or miss new ones.
    _workspaces.watchActive(this, kAllRecordKinds, [this] { _globalSearch->invalidate(); });
    connect(&_session, &SessionState::accessChanged, this, [this] { _globalSearch->invalidate(); });

    // Accounts: the settings form, branches, the staff list and updates.
    _businessSettings = std::make_unique<BusinessSettings>(BusinessSettings::Dependencies{
        .workspaces = _workspaces,
        .session = _session,
        .persistence = _persistence,
        .notifier = _messages,
        .printing = *_receiptPrinting,
        .countries = _countryChoices});
    _branches = std::make_unique<BusinessBranches>(BusinessBranches::Dependencies{
        .workspaces = _workspaces,
        .session = _session,
        .syncStatus = _syncStatus,
        .saleSessions = *_saleSessions,
        .settings = *_businessSettings,
        .persistence = _persistence,
        .countries = _countryChoices,
        .clock = *_env.clock,
        .repository = [this] { return _businessRepository; },
        .pushTransactionSnapshot = [this] { emit transactionWindowSnapshotRequested(); }});
    _staffDirectory = std::make_unique<StaffDirectory>(StaffDirectory::Dependencies{
        .session = _session,
        .notifier = _messages,
        .clock = *_env.clock,
        .accounts = [this]() -> StaffAccounts* {
            // The accounts object is made on first use and then kept. When the repository, the
            // apps or the channel is missing, null is returned but not remembered, so a later call
            // tries again and can succeed once they are there.
            if (_staffAccounts) return _staffAccounts.get();
            FirestoreStaffRepository* repository = _cloud->staffRepository();
            if (!repository || !_env.apps || !_env.authDelegate) return nullptr;
            _staffAccounts = std::make_unique<StaffAccounts>(*repository, *_env.apps, _env.authDelegate, *_env.clock);
            return _staffAccounts.get();
        }});
    connect(_staffDirectory.get(), &StaffDirectory::changed, this, [this] { _globalSearch->invalidate(); });
    connect(&_session, &SessionState::accessChanged, this, [this] {
        // The staff list is for owners only, so it must not stay in memory when the next user of
        // this window is a cashier or nobody.
        if (!_session.isOwner()) _staffDirectory->clear();
    });
    // A refill drops unsaved settings edits, as a new business or a new list should.
    connect(&_workspaces, &WorkspacesState::businessesReplaced, this,
            [this] { _businessSettings->_syncBusinessProfileControllers(); });
    connect(&_workspaces, &WorkspacesState::activeBusinessChanged, this,
            [this] { _businessSettings->_syncBusinessProfileControllers(); });
    // The update settings below carry plain pointers to these two, so the state owns them. The
    // header declares them before the update controller, which means they are destroyed after it.
    _installerVerifier = app_update_service_io::platformInstallerVerifier();
    _installerLauncher = app_update_service_io::platformInstallerLauncher();
    app_update_service_io::UpdateIo updateIo;
    updateIo.settings = _env.updateSettings;
    updateIo.clock = _env.clock;
    updateIo.verifier = _installerVerifier.get();
    updateIo.launcher = _installerLauncher.get();
    AppUpdateController::Callbacks updateCallbacks;
    updateCallbacks.redraw = [this] { emit appUpdateChanged(); };
    updateCallbacks.showMessage = [this](const QString& text, std::chrono::milliseconds shownFor) {
        _messages.showMessage(text, {.duration = shownFor});
    };
    updateCallbacks.closeApplication = _env.closeApplication;
    // The updater is given the task itself and can wait for the save to finish before the program
    // closes.
    updateCallbacks.persistBeforeClose = [this] { return _persistence.persistBusinessesAndWait(); };
    _appUpdates = std::make_unique<AppUpdateController>(updateIo, std::move(updateCallbacks));
    // Signing out is awaited first, while the connection still exists; only then are the
    // repository and database dropped and the core sync's pause lifted, so the next user does not
    // start paused. Unlike the lambdas called on the spot, this one may capture the state, because
    // the logout flow keeps the lambda object.
    _logoutFlow->signOutOfCloud = [this]() -> QCoro::Task<> {
        if (cloud_client::AuthClient* auth = _cloud->auth()) co_await auth->signOut();
        setCloudConnection(nullptr, std::nullopt);
        _coreSync->setPaused(false);
    };
    // The settings form starts in Kenya when the country is known.
    _newBusinessChoices.country = _countryChoices.countriesByName.contains(QStringLiteral("Kenya"))
                                      ? QStringLiteral("Kenya")
                                      : _countryChoices.countryOptions.value(0);
    // The currency is derived from the country, so it has to be set after it.
    _newBusinessChoices.currency = _countryChoices.defaultCurrencyForCountry(_newBusinessChoices.country);

    // Point of Sale chosen from the menu: a fresh snapshot and the hidden
    // transaction window made ahead of use.
    connect(&_navigation, &NavigationState::menuItemSelected, this, [this](const QString& title) {
        if (title != QLatin1String("Point of Sale")) return;
        emit transactionWindowSnapshotRequested();
        emit transactionWindowPrepareRequested();
    });
    // A purchase receipt's command waits while its order's own change is queued.
    _inventoryCommandOutbox.setDependencyHold(
        inventory_command_outbox::holdWhileChildChangeQueued(_businessChildOutbox));

    // Connectivity: every change, and one check now.
    if (_env.connectivity) {
        _connectivitySubscription = _env.connectivity->onConnectivityChanged(
            [this](const QList<connectivity::ConnectivityResult>& results) { _handleConnectivityChanged(results); });
        // The check may finish after the page is gone. The task therefore holds its own share of
        // the service and a QPointer that turns null when the page is destroyed, which is tested
        // after the wait.
        QPointer<StallwickHomePageState> self(this);
        rt::startDetached(
            [](std::shared_ptr<connectivity::ConnectivityService> service,
               QPointer<StallwickHomePageState> self) -> QCoro::Task<> {
                const QList<connectivity::ConnectivityResult> results = co_await service->checkConnectivity();
                if (self) self->_handleConnectivityChanged(results);
            }(_env.connectivity, self),
            QStringLiteral("check the connection"));
    }
    // The two periodic timers run from here to the end, signed in or not.
    _onClockTick();
    // This only arms the timer: the first periodic request comes about 60 seconds from now, not at
    // once.
    scheduleRetry();

    // The spa demo sits beside the retail ones so the spa pages can be tried.
    _workspaces.setBusinesses(createDemoBusinessWorkspaces() << spa_demo::demoSpaWorkspace(_env.clock->now()));
    // The draft is reset after the demo workspaces are in place, so it starts from the business
    // now active.
    _saleSessions->_resetCashSaleDraft();
    // The flag has been true since construction, so whatever reacted to the workspaces being set
    // above still saw a load in progress.
    _isLoadingWorkspace = false;
    // This computer's printer choices, then the form shows them.
    rt::startDetached(
        [](DevicePrinterSettings& printers, QPointer<StallwickHomePageState> self) -> QCoro::Task<> {
            auto load = printers.load();
            co_await std::move(load);
            if (self) self->_businessSettings->_syncBusinessProfileControllers();
        }(*_devicePrinters, QPointer<StallwickHomePageState>(this)),
        QStringLiteral("read the printer choices of this computer"));
    // The silent check of start-up: only the card and the badge change.
    rt::startDetached(_appUpdates->_checkForAppUpdate(false), QStringLiteral("check for updates"));
    // A cloud app remembers who signed in last: check that first; without
    // one the sign-in screen shows at once.
    if (_cloud->available()) {
        // The flag is set before the restore is called, because a QCoro task runs at once up to
        // its first wait. Setting it afterwards could overwrite what the restore had already
        // decided.
        _session.setRestoringSession(true);
        rt::startDetached(_sessionRestore->_restoreFirebaseSession(), QStringLiteral("restore the saved sign-in"));
    } else {
        _session.setRestoringSession(false);
    }
}

// The queues must change user together, or one user's queued work would be handled under another's
// name. Only the user is set here; the cloud database comes separately through setCloudConnection.
void StallwickHomePageState::bindQueuesTo(const QString& userId) {
    _saleOutbox.setUserId(userId);
    _inventoryCommandOutbox.setUserId(userId);
    _businessChildOutbox.setUserId(userId);
}

void StallwickHomePageState::resetSyncBookkeeping() {
    _syncRetry->resetBookkeeping();
}

// Signing in comes first because the accessible entries depend on the session. An earlier
// selection is replaced, since the new user may not be allowed to open it; with no accessible
// entry the selection is left as it was.
void StallwickHomePageState::completeSignIn(const StaffAccess& access) {
    _session.signIn(access);
    const QList<const AppMenuItem*> entries = _navigation.accessibleMenuItems();
    if (!entries.isEmpty()) _navigation.setSelectedMenuItem(entries.first());
}

void StallwickHomePageState::resetToSignedOut() { _logoutFlow->resetToSignedOut(); }

QCoro::Task<> StallwickHomePageState::loadTutorialProgress(QString userId, bool readCloud) {
    return _tutorial->load(std::move(userId), readCloud);
}

void StallwickHomePageState::scheduleAutomaticTutorial() { _tutorial->scheduleAutomaticStart(); }

ui_kit::TutorialTargets& StallwickHomePageState::tutorialTargets() { return _tutorial->targets(); }

// The timers and the connectivity subscription hold a plain pointer to this state, without the
// QPointer test the one-time tasks use. They are ended here because the members are destroyed next
// in reverse order, and a late callback would reach parts that are already gone.
StallwickHomePageState::~StallwickHomePageState() {
    // Nothing reacts once the page goes: subscriptions and timers first.
    _sharedListeners->stop();
    _connectivitySubscription.cancel();
    _clockTimer.reset();
    _syncRetryTimer.reset();
}

// The clock's timer fires once, so each run arms the next: requests come at about 60, 120 and 180
// seconds. The next one is armed whether or not the requested cycle has finished, so a slow or
// failed cycle does not end the series.
void StallwickHomePageState::scheduleRetry() {
    _syncRetryTimer = _env.clock->schedule(std::chrono::seconds(60), [this] {
        _syncCycle.request();
        scheduleRetry();
    });
}

void StallwickHomePageState::_onClockTick() {
    emit clockTicked();
    // A new business day: today's summary and listeners of the new date.
    if (_sharedListeners && _sharedListeners->dateId()) {
        // The date is compared in the business's own time zone, not the computer's, so a shop in
        // another zone changes day at its own midnight. The tick notices it within about 30
        // seconds. Without a date on the listeners there is nothing to renew, and this is skipped.
        const BusinessWorkspace* business = _workspaces.activeBusiness();
        if (business && business_time::businessDateId(_env.clock->nowUtc(), business->timeZone) != *_sharedListeners->dateId())
            _sharedListeners->start();
    }
    _clockTimer = _env.clock->schedule(std::chrono::seconds(30), [this] { _onClockTick(); });
}

void StallwickHomePageState::_handleConnectivityChanged(const QList<connectivity::ConnectivityResult>& results) {
    const bool offline = connectivity::isOffline(results);
    const bool wasOffline = _syncStatus.isOffline();
    // Only a change between online and offline counts. Going from Wi-Fi to cable gives online both
    // times and stops here, so the listeners are not restarted for nothing.
    if (offline == wasOffline) return;
    // The status is updated before the signal and the request below, so whatever they start
    // already sees the program as online.
    _syncStatus.setOffline(offline);
    if (wasOffline && !offline) {
        emit listenersRestartRequested();
        _syncCycle.request();
    }
}

qsizetype StallwickHomePageState::todaySalesCount() const {
    // The sales are counted by the business's local date. For a business in Africa/Nairobi, three
    // hours ahead of UTC, 21:30 UTC on 5 March is 00:30 on 6 March, so only sales of 6 March are
    // counted. Without an active business the count is 0.
    const BusinessWorkspace* business = _workspaces.activeBusiness();
    if (!business) return 0;
    const QDate today =
        _env.clock->nowUtc().toQDateTime().toTimeZone(QTimeZone(business->timeZone.toUtf8())).date();
    return sales_dashboard::todaySales(*business, today).size();
}

// Each call makes a new bundle of references into this state and callbacks on it, so no holder may
// outlive the state. Values that change later, such as the repository or the loading flag, are
// callbacks for that reason. coreSyncOwed tests its pointer because the first contexts are made
// before the core sync; work is owed while that sync is busy or paused.
SyncContext StallwickHomePageState::syncContext() {
    return SyncContext{
        .workspaces = _workspaces,
        .session = _session,
        .status = _syncStatus,
        .cache = _workspaceCache,
        .childOutbox = _businessChildOutbox,
        .saleOutbox = _saleOutbox,
        .inventoryOutbox = _inventoryCommandOutbox,
        .clock = *_env.clock,
        .repository = [this] { return _businessRepository; },
        .firestore = [this] { return _firestore; },
        .canUseCloud = [this] { return _canUseCloudPersistence(); },
        .isLoadingWorkspace = [this] { return _isLoadingWorkspace; },
        .isPersisting = [this] { return _syncStatus.counters().hasPendingLocalPersist; },
        .coreSyncOwed = [this] { return _coreSync && (!_coreSync->isIdle() || _coreSync->isPaused()); },
        .queueBusinessPersist =
            [this] {
                rt::startDetached(
                    [](WorkspacePersistence& persistence) -> QCoro::Task<> {
                        co_await persistence.persistBusinessesOrNotify();
                    }(_persistence),
                    QStringLiteral("save the workspaces"));
            },
        .isSpaBusiness = [this] { return _navigation.isSpaBusiness(); },
    };
}

std::shared_ptr<FirestoreBusinessRepository> StallwickHomePageState::makeBusinessRepository(const QString& ownerId) {
    // The previous owner's repository and its caches go first.
    setCloudConnection(nullptr, std::nullopt);
    std::shared_ptr<FirestoreBusinessRepository> repository = _cloud->makeBusinessRepository(ownerId);
    // The database is passed on only together with a repository, so the two are either both set or
    // both empty.
    setCloudConnection(repository, repository ? _cloud->firestore() : std::nullopt);
    return repository;
}

void StallwickHomePageState::setCloudConnection(std::shared_ptr<FirestoreBusinessRepository> repository,
                                                std::optional<cloud_client::Firestore> firestore) {
    // The callbacks hand out copies of this shared pointer, so a step that is still running keeps
    // the old repository alive until it lets go, even though new steps already get the new one.
    _businessRepository = std::move(repository);
    _firestore = std::move(firestore);
    // An empty database is not passed on, so the two queues keep the handle they were last given.
    if (_firestore) {
        _saleOutbox.setFirestore(*_firestore);
        _inventoryCommandOutbox.setFirestore(*_firestore);
    }
}

// cloudReady was fixed when the page was made, while the app is asked about each time. A cloud
// that starts after the time limit therefore does not turn cloud saving on for this page.
bool StallwickHomePageState::_canUseCloudPersistence() const { return _env.cloudReady && _env.hasCloudApp(); }

QString StallwickHomePageState::displayCurrency() const {
    return _saleSessions->_displayCurrency(QStringLiteral("KES - Kenyan Shilling"));
}

QString StallwickHomePageState::_formatCurrency(double amount, int decimals) const {
    return _formatCurrencyDisplay(displayCurrency(), amount, decimals);
}

void StallwickHomePageState::signInLocally(const QString& cashierName) {
    _session.signInLocally(cashierName);
    // An entry that is already selected is kept here, unlike in completeSignIn, which selects the
    // first one every time.
    if (!_navigation.selectedMenuItem()) {
        const QList<const AppMenuItem*> entries = _navigation.accessibleMenuItems();
        if (!entries.isEmpty()) _navigation.setSelectedMenuItem(entries.first());
    }
}

void StallwickHomePageState::printLastReceipt() {
    // The printing runs on its own and the caller learns nothing of its result; messages about it
    // come through the hooks given to ReceiptPrinting.
    rt::startDetached(_receiptPrinting->_printLastReceipt(), QStringLiteral("print the last receipt"));
}

}  // namespace stallwick_app
