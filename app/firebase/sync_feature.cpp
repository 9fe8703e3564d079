/*
 * Builds the parts of the workspace sync around one set of shared references and callbacks, and
 * connects them to business switches, session changes and the cloud connection. The parts are made
 * in the order in which they need one another, and the shared callbacks point back into the
 * feature, so they may be called only while it lives. The workspace loader works through an
 * adapter that stops and starts the listeners and reads the queues for it. Losing the signed-in
 * user and destroying the feature both end the live listens.
 */
#include "app/firebase/sync_feature.h"

#include "app/firebase/answer_listens.h"
#include "app/firebase/answer_merge.h"
#include "app/firebase/child_change_sync.h"
#include "app/firebase/cloud_connection.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/older_pages.h"
#include "app/firebase/record_listeners.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_retry.h"
#include "app/model/product.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"

namespace quorvel_app::firebase {

// What the workspace loader asks of the home page: the feature's own parts
// and the steps its owner gave (every one of them).
class SyncFeature::LoaderHost final : public WorkspaceLoader::Host {
public:
    // Moves out of setup the callbacks that no other part takes; localSaveSerial is copied,
    // because the core sync has a copy of its own. Nothing here tests them before a call, so an
    // empty one would throw std::bad_function_call.
    LoaderHost(SyncFeature& feature, Setup& setup)
        : _feature(feature),
          _makeRepository(std::move(setup.makeRepository)),
          _localSaveSerial(setup.localSaveSerial),
          _setLoadingWorkspace(std::move(setup.setLoadingWorkspace)),
          _newBusinessChoices(std::move(setup.newBusinessChoices)),
          _loadStaffMembers(std::move(setup.loadStaffMembers)) {}

    std::shared_ptr<FirestoreBusinessRepository> makeRepository(const QString& ownerId) override {
        return _makeRepository(ownerId);
    }
    quint64 localSaveSerial() const override { return _localSaveSerial(); }
    void setLoadingWorkspace(bool loading) override { _setLoadingWorkspace(loading); }
    NewBusinessChoices newBusinessChoices() const override { return _newBusinessChoices(); }
    quint32 defaultAccent() const override { return kLightThemeAccent; }
    // A load starts with no sales marks of the workspaces it replaces.
    QCoro::Task<> stopListeners() override {
        _feature.stopListeners();
        _feature._listeners->forgetSaleIdentities();
        co_return;
    }
    // Unlike restartListeners, this does not ask whether someone is signed in; the loader chooses
    // the moment.
    QCoro::Task<> startListeners() override {
        _feature._listeners->start();
        _feature._records->start();
        _feature._answerListens->start();
        co_return;
    }
    QCoro::Task<> readQueues() override { return _feature._retry->readQueues(); }
    QCoro::Task<> refreshTodaySummary() override { return _feature._retry->refreshTodaySummary(); }
    QCoro::Task<> loadStaffMembers() override { return _loadStaffMembers(); }
    // Goes through the connection's sync request instead of calling the retry cycle directly.
    void retryPendingWorkspaceSync() override { _feature._services.cloud.requestSync(); }
    void resetSyncBookkeeping() override { _feature.resetBookkeeping(); }

private:
    SyncFeature& _feature;
    std::function<std::shared_ptr<FirestoreBusinessRepository>(const QString& ownerId)> _makeRepository;
    std::function<quint64()> _localSaveSerial;
    std::function<void(bool)> _setLoadingWorkspace;
    std::function<NewBusinessChoices()> _newBusinessChoices;
    std::function<QCoro::Task<>()> _loadStaffMembers;
};

SyncFeature::SyncFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    const SyncContext shared = context(setup);
    _childChanges = std::make_unique<ChildChangeSync>(shared);
    // The restart callback uses listeners that are made further down, so the core sync must not
    // call it before this constructor has finished.
    _coreSync = std::make_unique<CloudCoreSync>(
        shared, CloudCoreSync::Setup{.localSaveSerial = setup.localSaveSerial,
                                     .restartListeners = [this] { restartListeners(); },
                                     .defaultAccent = [] { return kLightThemeAccent; }});
    _retry = std::make_unique<SyncRetry>(shared, *_childChanges, _coreSync.get());
    // spaRows is a reference, so this is the address of the owner's object and stays valid after
    // the local setup is gone.
    _listeners = std::make_unique<SharedListeners>(shared, *_childChanges, &setup.spaRows);
    _records = std::make_unique<RecordListeners>(shared, *_childChanges);
    _answerListens = std::make_unique<AnswerListens>(shared, setup.signedInToCloud);
    _answerMerge = std::make_unique<AnswerMerge>(shared, *_listeners, *_retry);
    // Needs the listeners to exist already, since it is given their identities of sales loaded
    // from older pages.
    _olderPages = std::make_unique<OlderPages>(shared, _listeners->olderLoadedSaleIdentities());
    connect(_olderPages.get(), &OlderPages::syncRequested, &_services.cloud, &CloudConnection::requestSync);
    // Another business: its own listeners, none of the last one's sales marks.
    connect(&_services.workspaces, &WorkspacesState::activeBusinessChanged, this, [this] {
        // The marks go before the restart, so the new business's first snapshot is not merged with
        // the last one's. Only listeners that already run are restarted; a switch while they are
        // stopped starts nothing.
        _listeners->forgetSaleIdentities();
        if (_listeners->isListening()) _listeners->start();
        if (_records->isStarted()) _records->start();
    });
    connect(&_services.session, &SessionState::accessChanged, this, [this] {
        // Access can also change while a user stays signed in; the listeners then keep running.
        if (_services.session.signedInUserId()) return;
        stopListeners();
        _listeners->forgetSaleIdentities();
    });

    // Comes after the other parts because it moves callbacks out of setup.
    _loaderHost = std::make_unique<LoaderHost>(*this, setup);
    _loader = std::make_unique<WorkspaceLoader>(shared, *_coreSync, *_loaderHost);
}

SyncFeature::~SyncFeature() {
    // Nothing reacts once the feature goes.
    stopListeners();
}

void SyncFeature::restartListeners() {
    if (!_services.session.signedInUserId()) return;
    _listeners->start();
    _records->start();
    _answerListens->start();
}

void SyncFeature::stopListeners() {
    _listeners->stop();
    _records->stop();
    _answerListens->stop();
}

void SyncFeature::resetBookkeeping() { _answerMerge->forget(); }

// The callbacks capture this and ask the services at each call, so a repository or database
// replaced later is picked up. coreSyncOwed tests _coreSync for null because the context exists
// before the core sync does. A paused core sync counts as owed even when it is idle.
SyncContext SyncFeature::context(const Setup& setup) {
    return SyncContext{
        .workspaces = _services.workspaces,
        .session = _services.session,
        .status = _services.syncStatus,
        .cache = setup.cache,
        .childOutbox = setup.childOutbox,
        .saleOutbox = setup.saleOutbox,
        .inventoryOutbox = setup.inventoryOutbox,
        .clock = _services.clock,
        .repository = [this] { return _services.cloud.repository(); },
        .firestore = [this] { return _services.cloud.firestore(); },
        .canUseCloud = [this] { return _services.cloud.canUse(); },
        .isLoadingWorkspace = setup.isLoadingWorkspace,
        .isPersisting = [this] { return _services.syncStatus.counters().hasPendingLocalPersist; },
        .coreSyncOwed = [this] { return _coreSync && (!_coreSync->isIdle() || _coreSync->isPaused()); },
        .queueBusinessPersist =
            [this] {
                // The persistence is passed as a parameter, not captured: a coroutine's frame
                // keeps its parameters, while captures would go with the lambda object, possibly
                // before the save ends.
                rt::startDetached(
                    [](WorkspacePersistence& persistence) -> QCoro::Task<> {
                        co_await persistence.persistBusinessesOrNotify();
                    }(_services.persistence),
                    QStringLiteral("save the workspaces"));
            },
        .isSpaBusiness = setup.isSpaBusiness,
    };
}

}  // namespace quorvel_app::firebase
