#include "app/shell/home/quorvel_home_page_state.h"
#include "app/model/business_countries.h"

#include "app/accounts/admin/accounts_feature.h"
#include "app/accounts/app_update_controller.h"
#include "app/accounts/admin/business_settings.h"
#include "app/accounts/admin/staff_directory.h"
#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/sales_dashboard.h"
#include "app/firebase/child_change_sync.h"
#include "app/firebase/cloud_connection.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/older_pages.h"
#include "app/firebase/sync_feature.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_retry.h"
#include "app/inventory/inventory_feature.h"
#include "app/pos/device_printer_settings.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_sessions.h"
#include "app/shell/home/cloud_services.h"
#include "app/shell/home/demo_workspaces.h"
#include "app/page_contract/global_search.h"
#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/logout_flow.h"
#include "app/shell/home/session_restore.h"
#include "app/spa/spa_demo.h"
#include "app/spa/spa_feature.h"
#include "app/spa/spa_shared_appointments.h"
#include "platform/printing/printing_client.h"
#include "platform/runtime/async.h"

#include "app/firebase/snapshot_merges.h"
#include "app/model/business_time.h"

#include <QTimeZone>

namespace quorvel_app {

namespace {

// Long enough to read a path.
constexpr std::chrono::milliseconds kLossMessage{12000};

// Printing where no printing service exists (tests, a window without one):
// there is no printer and nothing prints.
class NoPrinting final : public printing::PrintingService {
public:
    QCoro::Task<QList<printing::Printer>> listPrinters() override { co_return QList<printing::Printer>{}; }
    QCoro::Task<bool> canPrint() override { co_return false; }
    QCoro::Task<bool> layoutPdf(LayoutCallback, QString, printing::PageFormat, printing::PrintJobOptions,
                                DialogShownCallback) override {
        co_return false;
    }
    QCoro::Task<bool> directPrintPdf(printing::Printer, QByteArray, QString, printing::PageFormat,
                                     printing::PrintJobOptions) override {
        co_return false;
    }
};

// A new owner's first business starts in Kenya when the country is known,
// else in the first country listed, with that country's currency.
firebase::NewBusinessChoices startingBusinessChoices(const business_countries::Choices& countries) {
    firebase::NewBusinessChoices choices;
    choices.country = countries.countriesByName.contains(QStringLiteral("Kenya")) ? QStringLiteral("Kenya")
                                                                                  : countries.countryOptions.value(0);
    choices.currency = countries.defaultCurrencyForCountry(choices.country);
    return choices;
}

}  // namespace

QuorvelHomePageState::QuorvelHomePageState(HomeEnvironment environment, QObject* parent)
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
                    .isLoadingWorkspace = [this] { return _isLoadingWorkspace; },
                    .childChangeSync = [this]() -> firebase::ChildChangeSync* { return _sync ? &_sync->childChanges() : nullptr; }}),
      // The sync feature is built below; no cycle reaches the cloud before it is.
      _syncCycle({.status = _syncStatus,
                  // An offline session has no cloud sign-in: the cloud would refuse
                  // every step, so its changes wait until it signs in online.
                  .cloudUsable = [this] {
                      return _sync && canUseCloudPersistence() && _session.staffAccess() && _signedInToCloud();
                  },
                  .cloudSteps = [this] { return _sync->retry().retryPendingWorkspaceSync(); }}) {
    if (!_env.printing) _env.printing = std::make_shared<NoPrinting>();
    _syncStatus.followQueues(_saleOutbox, _inventoryCommandOutbox, _businessChildOutbox);
    // A queue file that did not read whole was kept aside: the cashier hears
    // what it cost at once (its queue is read at sign-in); the top bar's
    // sync buttons keep the notice, with the copy's path, until it is read.
    const auto tellDamage = [this](const offline::QueueLossSignal& loss, const offline::queue_damage::Noun& noun) {
        connect(&loss, &offline::QueueLossSignal::damageFound, this, [this, noun](const offline::QueueDamageNotice& notice) {
            _messages.showMessage(offline::queue_damage::summary(notice, noun) +
                                      QStringLiteral(" The sync button in the top bar says what to do."),
                                  {.duration = kLossMessage});
        });
    };
    tellDamage(_saleOutbox.lossSignal(), offline::queue_damage::kSales);
    tellDamage(_inventoryCommandOutbox.lossSignal(), offline::queue_damage::kStockChanges);
    tellDamage(_businessChildOutbox.lossSignal(), offline::queue_damage::kRecordChanges);
    // The sign-in screen shows how far the cached workspace's opening has come.
    _workspaceCache.setOpenProgress([this](int percent) { _session.setWorkspaceOpening(percent); });
    _cloudConnection = std::make_unique<firebase::CloudConnection>([this] { return canUseCloudPersistence(); });
    connect(_cloudConnection.get(), &firebase::CloudConnection::syncRequested, this, [this] { _syncCycle.request(); });

    _buildFeatures();
    _wireSyncIntoFeatures();
    _sessionRestore = std::make_unique<SessionRestore>(*this);
    _tutorial = std::make_unique<HomeTutorial>(*this);
    _globalSearch = std::make_unique<GlobalSearch>([this] { return _globalSearchSources(); });
    _workspaces.watchActive(this, kAllRecordKinds, [this] { _globalSearch->invalidate(); });
    connect(&_session, &SessionState::accessChanged, this, [this] { _globalSearch->invalidate(); });
    _buildAccounts();

    // Point of Sale chosen from the menu: a fresh snapshot and the hidden
    // transaction window made ahead of use.
    connect(&_navigation, &NavigationState::menuItemSelected, this, [this](const QString& title) {
        if (title != QLatin1String("Point of Sale")) return;
        _pos->requestTransactionSnapshot();
        _pos->prepareTransactionWindow();
    });
    // A purchase receipt's command waits while its order's own change is queued.
    _inventoryCommandOutbox.setDependencyHold(
        offline::inventory_command_outbox::holdWhileChildChangeQueued(_businessChildOutbox));
    _watchConnectivity();
    // The two periodic timers run from here to the end, signed in or not.
    onClockTick();
    scheduleRetry();
    _openSignedOut();
}

void QuorvelHomePageState::_buildFeatures() {
    _inventory = std::make_unique<inventory::InventoryFeature>(
        sharedServices(), inventory::InventoryFeature::Setup{.commandOutbox = _inventoryCommandOutbox});
    _pos = std::make_unique<pos::PosFeature>(
        sharedServices(),
        pos::PosFeature::Setup{.inventory = *_inventory,
                          .saleOutbox = _saleOutbox,
                          .cache = _workspaceCache,
                          .printing = _env.printing,
                          .receiptFontFile = _env.receiptFontFile,
                          .printerStore = _env.openStore(),
                          .isSyncingBusinessProfile = [this] { return _accounts && _accounts->settings().isSyncing(); }});
    _spa = std::make_unique<spa::SpaFeature>(
        sharedServices(), spa::SpaFeature::Setup{.checkout = _pos->checkout(), .defaultFirestore = _env.firestore});
    _logoutFlow = std::make_unique<LogoutFlow>(*this);

    // Workspace sync: the retry cycle's cloud steps, durable child saves,
    // the live listeners, older pages, the core sync and workspace loading.
    _cloud = std::make_unique<CloudServices>(CloudServices::Dependencies{
        .authDelegate = _env.authDelegate,
        .firestoreDelegate = _env.firestoreDelegate,
        .hasCloudApp = _env.hasCloudApp,
        .clock = _env.clock});
    _sync = std::make_unique<firebase::SyncFeature>(
        sharedServices(),
        firebase::SyncFeature::Setup{
            .cache = _workspaceCache,
            .childOutbox = _businessChildOutbox,
            .saleOutbox = _saleOutbox,
            .inventoryOutbox = _inventoryCommandOutbox,
            .isLoadingWorkspace = [this] { return _isLoadingWorkspace; },
            .setLoadingWorkspace = [this](bool loading) { setLoadingWorkspace(loading); },
            .localSaveSerial = [this] { return _persistence.localSaveSerial(); },
            .isSpaBusiness = [this] { return _navigation.isSpaBusiness(); },
            .makeRepository = [this](const QString& ownerId) { return makeBusinessRepository(ownerId); },
            .newBusinessChoices = [this] { return _newBusinessChoicesOrDefaults(); },
            .loadStaffMembers = [this] { return _accounts->staff().loadStaffMembers(); },
            .spaRows = *_spa,
            .signedInToCloud = [this] { return _signedInToCloud(); }});
    _backoffice = std::make_unique<backoffice::BackofficeFeature>(
        sharedServices(),
        backoffice::BackofficeFeature::Setup{.inventoryCommands = _inventory->commands(), .olderPages = _sync->olderPages(),
                                              .catalogView = _inventory->operations().view()});
}

void QuorvelHomePageState::_wireSyncIntoFeatures() {
    connect(&_persistence, &LocalWorkspacePersistence::savedForCloud, &_sync->coreSync(),
            [this] { _sync->coreSync().queueBusinessCloudSync(); });
    firebase::SharedListeners& listeners = _sync->listeners();
    connect(&listeners, &firebase::SharedListeners::productsReplaced, _pos.get(), &pos::PosFeature::requestTransactionSnapshot);
    connect(&listeners, &firebase::SharedListeners::productsReplaced, this, [this] { _heapReturn.afterBulkWork(); });
    connect(&listeners, &firebase::SharedListeners::onlineBookingsArrived, this,
            [this](int count) { _announceOnlineBookings(count); });
}

void QuorvelHomePageState::_announceOnlineBookings(int count) {
    quorvel_app::MessageOptions options;
    options.actionLabel = QStringLiteral("View");
    options.action = [this] {
        for (const AppMenuItem* entry : _navigation.accessibleMenuItems()) {
            if (entry->title != QLatin1String("Appointments")) continue;
            _navigation.setSelectedMenuItem(entry);
            break;
        }
    };
    _messages.showMessage(spa::spa_shared_appointments::newBookingsMessage(count), options);
}

GlobalSearchSources QuorvelHomePageState::_globalSearchSources() {
    const BusinessWorkspace* business = _workspaces.activeBusiness();
    return GlobalSearchSources{
        .business = business ? std::optional<BusinessWorkspace>(*business) : std::nullopt,
        .staffMembers = _accounts ? _accounts->staff().members() : QList<accounts::StaffMember>(),
        .canAccessMenu = [this](const QString& title) { return _navigation.canAccessMenu(title); },
        .formatAmount = [this](double amount) { return _pos->formatCurrency(amount); }};
}

// Accounts: the settings form, branches, the staff list and updates.
void QuorvelHomePageState::_buildAccounts() {
    _accounts = std::make_unique<accounts::AccountsFeature>(
        sharedServices(), accounts::AccountsFeature::Setup{.pos = *_pos,
                                                 .staffRepository = [this] { return _cloud->staffRepository(); },
                                                 .apps = _env.apps,
                                                 .authDelegate = _env.authDelegate,
                                                 .updateSettings = _env.updateSettings,
                                                 .closeApplication = _env.closeApplication,
                                                 .isLightTheme = _env.isLightTheme,
                                                 .setLightTheme = _env.setLightTheme});
    connect(&_accounts->staff(), &accounts::StaffDirectory::changed, this, [this] { _globalSearch->invalidate(); });
}

// Without the sign-up form's country, Kenya and its currency: the country
// list is built at the first need of it, not at the start.
firebase::NewBusinessChoices QuorvelHomePageState::_newBusinessChoicesOrDefaults() const {
    firebase::NewBusinessChoices choices = _newBusinessChoices;
    if (choices.country.isEmpty()) {
        const firebase::NewBusinessChoices defaults = startingBusinessChoices(business_countries::Choices::shared());
        choices.country = defaults.country;
        choices.currency = defaults.currency;
    }
    return choices;
}

// Connectivity: every change, and one check shortly after the start. The
// first question loads the system's network backend, several milliseconds
// that the sign-in screen's first frame does not wait for.
void QuorvelHomePageState::_watchConnectivity() {
    if (!_env.connectivity) return;
    _connectivitySubscription = _env.connectivity->onConnectivityChanged(
        [this](const QList<connectivity::ConnectivityResult>& results) { handleConnectivityChanged(results); });
    _firstConnectivityCheck = _env.clock->schedule(kFirstConnectivityCheckDelay, [this] {
        QPointer<QuorvelHomePageState> self(this);
        rt::startDetached(
            [](std::shared_ptr<connectivity::ConnectivityService> service,
               QPointer<QuorvelHomePageState> self) -> QCoro::Task<> {
                const QList<connectivity::ConnectivityResult> results = co_await service->checkConnectivity();
                if (self) self->handleConnectivityChanged(results);
            }(_env.connectivity, self),
            QStringLiteral("check the connection"));
    });
}

void QuorvelHomePageState::setLoadingWorkspace(bool loading) {
    if (_isLoadingWorkspace && !loading) _heapReturn.afterBulkWork();
    _isLoadingWorkspace = loading;
}

// The start: the demo workspaces, this computer's printer choices, the
// silent update check and, with a cloud app, the saved sign-in.
void QuorvelHomePageState::_openSignedOut() {
    // The spa demo sits beside the retail ones so the spa pages can be tried.
    _workspaces.setBusinesses(createDemoBusinessWorkspaces() << spa::spa_demo::demoSpaWorkspace(_env.clock->now()));
    _pos->saleSessions().resetCashSaleDraft();
    _isLoadingWorkspace = false;
    // This computer's printer choices, then the form shows them.
    rt::startDetached(
        [](pos::DevicePrinterSettings& printers, QPointer<QuorvelHomePageState> self) -> QCoro::Task<> {
            auto load = printers.load();
            co_await std::move(load);
            if (self) self->_accounts->settings().syncBusinessProfileControllers();
        }(_pos->devicePrinters(), QPointer<QuorvelHomePageState>(this)),
        QStringLiteral("read the printer choices of this computer"));
    // The silent check of start-up: only the card and the badge change.
    rt::startDetached(_accounts->appUpdates().checkForAppUpdate(false), QStringLiteral("check for updates"));
    // A cloud app remembers who signed in last: check that first; without
    // one, or with nobody signed in to it, the sign-in screen shows at once.
    if (_cloud->available() && !_env.startedSignedOut()) {
        _session.setRestoringSession(true);
        rt::startDetached(_sessionRestore->restoreFirebaseSession(), QStringLiteral("restore the saved sign-in"));
    } else {
        _session.setRestoringSession(false);
    }
}

void QuorvelHomePageState::bindQueuesTo(const QString& userId) {
    _saleOutbox.setUserId(userId);
    _inventoryCommandOutbox.setUserId(userId);
    _businessChildOutbox.setUserId(userId);
    // Read on workers now, so that the first sale or change does not read a
    // long queue on this thread.
    _saleOutbox.startLoading();
    _inventoryCommandOutbox.startLoading();
    _businessChildOutbox.startLoading();
}

void QuorvelHomePageState::completeSignIn(const accounts::StaffAccess& access) {
    _session.signIn(access);
    const QList<const AppMenuItem*> entries = _navigation.accessibleMenuItems();
    if (!entries.isEmpty()) _navigation.setSelectedMenuItem(entries.first());
}

void QuorvelHomePageState::resetToSignedOut() { _logoutFlow->resetToSignedOut(); }

QCoro::Task<> QuorvelHomePageState::loadTutorialProgress(QString userId, bool readCloud) {
    return _tutorial->load(std::move(userId), readCloud);
}

void QuorvelHomePageState::scheduleAutomaticTutorial() { _tutorial->scheduleAutomaticStart(); }

ui_kit::TutorialTargets& QuorvelHomePageState::tutorialTargets() { return _tutorial->targets(); }

QuorvelHomePageState::~QuorvelHomePageState() {
    // Nothing reacts once the page goes: subscriptions and timers first.
    _sync->stopListeners();
    _connectivitySubscription.cancel();
    _firstConnectivityCheck.reset();
    _clockTimer.reset();
    _syncRetryTimer.reset();
}

void QuorvelHomePageState::scheduleRetry() {
    _syncRetryTimer = _env.clock->schedule(std::chrono::seconds(60), [this] {
        _syncCycle.request();
        scheduleRetry();
    });
}

void QuorvelHomePageState::onClockTick() {
    emit clockTicked();
    // A new business day: today's summary and listeners of the new date.
    if (_sync && _sync->listeners().dateId()) {
        firebase::SharedListeners& listeners = _sync->listeners();
        const BusinessWorkspace* business = _workspaces.activeBusiness();
        if (business && business_time::businessDateId(_env.clock->nowUtc(), business->timeZone) != *listeners.dateId())
            listeners.start();
    }
    _clockTimer = _env.clock->schedule(std::chrono::seconds(30), [this] { onClockTick(); });
}

void QuorvelHomePageState::handleConnectivityChanged(const QList<connectivity::ConnectivityResult>& results) {
    const bool offline = connectivity::isOffline(results);
    const bool wasOffline = _syncStatus.isOffline();
    if (offline == wasOffline) return;
    _syncStatus.setOffline(offline);
    if (wasOffline && !offline) {
        // The cloud refuses a listen without a sign-in: an offline session
        // listens once it is signed in online again.
        if (_signedInToCloud()) _sync->restartListeners();
        _syncCycle.request();
    }
}

bool QuorvelHomePageState::_signedInToCloud() {
    const cloud_client::AuthClient* auth = _cloud->auth();
    const std::optional<QString> userId = _session.signedInUserId();
    return auth && auth->currentUser() && userId && auth->currentUser()->uid == *userId;
}

qsizetype QuorvelHomePageState::todaySalesCount() const {
    const BusinessWorkspace* business = _workspaces.activeBusiness();
    if (!business) return 0;
    const QDate today =
        _env.clock->nowUtc().toQDateTime().toTimeZone(QTimeZone(business->timeZone.toUtf8())).date();
    return backoffice::sales_dashboard::todaySales(*business, today).size();
}

inventory::StockAlertCounts QuorvelHomePageState::activeStockAlerts() {
    const BusinessWorkspace* business = _workspaces.activeBusiness();
    return business ? _inventory->operations().stockAlerts().counts(*business) : inventory::StockAlertCounts{};
}

std::shared_ptr<firebase::FirestoreBusinessRepository> QuorvelHomePageState::makeBusinessRepository(const QString& ownerId) {
    // The previous owner's repository and its caches go first.
    setCloudConnection(nullptr, std::nullopt);
    std::shared_ptr<firebase::FirestoreBusinessRepository> repository = _cloud->makeBusinessRepository(ownerId);
    setCloudConnection(repository, repository ? _cloud->firestore() : std::nullopt);
    return repository;
}

void QuorvelHomePageState::setCloudConnection(std::shared_ptr<firebase::FirestoreBusinessRepository> repository,
                                                std::optional<cloud_client::Firestore> firestore) {
    if (firestore) {
        _saleOutbox.setFirestore(*firestore);
        _inventoryCommandOutbox.setFirestore(*firestore);
    }
    _cloudConnection->set(std::move(repository), std::move(firestore));
}

QCoro::Task<> QuorvelHomePageState::signOutOfCloud() {
    if (cloud_client::AuthClient* auth = _cloud->auth()) {
        auto signingOut = auth->signOut();
        co_await std::move(signingOut);
    }
    setCloudConnection(nullptr, std::nullopt);
    _sync->coreSync().setPaused(false);
}

SharedServices QuorvelHomePageState::sharedServices() {
    return SharedServices{.workspaces = _workspaces,
                          .session = _session,
                          .syncStatus = _syncStatus,
                          .notifier = _messages,
                          .confirmer = _confirmer,
                          .persistence = _persistence,
                          .cloud = *_cloudConnection,
                          .clock = *_env.clock,
                          .random = *_env.random,
                          .dialogParent = [this]() -> QWidget* { return _dialogParent; }};
}

bool QuorvelHomePageState::canUseCloudPersistence() const { return _env.cloudReady && _env.hasCloudApp(); }

void QuorvelHomePageState::signInLocally(const QString& cashierName) {
    _session.signInLocally(cashierName);
    if (!_navigation.selectedMenuItem()) {
        const QList<const AppMenuItem*> entries = _navigation.accessibleMenuItems();
        if (!entries.isEmpty()) _navigation.setSelectedMenuItem(entries.first());
    }
}

}  // namespace quorvel_app
