/*
 * Loads a signed-in user's businesses: shows the cached copy, reads the cloud, merges in local
 * work not sent yet, then installs and caches the result. loadWorkspaceForUser binds the queues
 * and the repository to the user and runs _loadBusinessesFromCloud; after a successful load it
 * starts the listeners and the sending. Data is merged as maps and shown as BusinessWorkspace
 * records, with the heavy conversions done on workers. The loader or the user may change during a
 * wait, so steps check the lifetime token or _stillCurrent before going on. The `applied` flag,
 * passed by reference, tells whether loaded records are already shown.
 */
#include "app/firebase/workspace_loader.h"

#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/cloud_differences.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/queued_sales.h"
#include "app/firebase/snapshot_merges.h"
#include "app/firebase/workspace_merge.h"
#include "app/model/business_time.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_cache_save.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/off_thread.h"

#include <QHash>

namespace quorvel_app::firebase {

using offline::CachedWorkspaceSnapshot;

namespace {

QList<rt::Map> mapsOf(const QList<BusinessWorkspace>& businesses) {
    QList<rt::Map> maps;
    maps.reserve(businesses.size());
    for (const BusinessWorkspace& business : businesses) maps.append(business.toMap());
    return maps;
}

// Gives one record for each map, in the same order. The accent and the clock are handed in rather
// than read from the loader, so this can run on a worker as well.
QList<BusinessWorkspace> decoded(const QList<rt::Map>& maps, quint32 accent, const rt::Clock& clock) {
    QList<BusinessWorkspace> workspaces;
    workspaces.reserve(maps.size());
    for (const rt::Map& map : maps) workspaces.append(BusinessWorkspace::fromMap(map, accent, clock));
    return workspaces;
}

// The businesses shown (by id, in `shownIds`) keep their places; the others follow in their order.
QList<BusinessWorkspace> inOrderOf(QList<BusinessWorkspace> workspaces, const QStringList& shownIds) {
    // Pairs each business with a sort key. With B, A shown and A, C, B loaded, the keys are A=1,
    // C=2+1=3 and B=0, which gives B, A, C. A business not shown gets at least the count of shown
    // ones, so it cannot land among them.
    QList<std::pair<qsizetype, BusinessWorkspace>> ordered;
    ordered.reserve(workspaces.size());
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        // The id is looked up before the next line moves the business away.
        const qsizetype position = shownIds.indexOf(workspaces[i].id);
        ordered.append({position >= 0 ? position : shownIds.size() + i, std::move(workspaces[i])});
    }
    // Two businesses with the same id get the same key; the stable sort keeps such a pair in the
    // order it came.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<BusinessWorkspace> result;
    result.reserve(ordered.size());
    for (auto& [position, workspace] : ordered) result.append(std::move(workspace));
    return result;
}

// True for the same ids in the same order and number; lists of different length are unequal. The
// order matters because _takeCloudDifferences pairs the two lists by index.
bool sameIds(const QList<BusinessWorkspace>& a, const QList<BusinessWorkspace>& b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const BusinessWorkspace& x, const BusinessWorkspace& y) { return x.id == y.id; });
}

// Whether the shown business still holds the lists `compared` held when its
// differences from the cloud's copy were found.
bool listsAsCompared(const BusinessWorkspace& shown, const BusinessWorkspace& compared) {
    // Asks whether the lists still share storage and reads no records, so it is cheap on the
    // page's thread. Equal lists in separate storage count as changed, which costs the caller a
    // second comparison and nothing more.
    return shown.products.isSharedWith(compared.products) && shown.recentSales.isSharedWith(compared.recentSales) &&
           shown.auditLog.isSharedWith(compared.auditLog) && shown.customers.isSharedWith(compared.customers) &&
           shown.expenses().isSharedWith(compared.expenses()) &&
           shown.ownerWithdrawals().isSharedWith(compared.ownerWithdrawals());
}

rt::List listOf(const QList<rt::Map>& maps) {
    rt::List list;
    list.reserve(maps.size());
    for (const rt::Map& map : maps) list.append(map);
    return list;
}

// A map whose id is missing or is not text gives an empty id instead of an error.
QString idOf(const rt::Map& map) {
    const QString* id = map.value(QStringLiteral("id")).ifText();
    return id ? *id : QString();
}

// A fraction is cut towards zero, so 1.9 becomes 1. Anything that is not a number becomes 0, which
// makes a document without a schema version count as the older form below.
qint64 wholeNumber(const rt::Value& value) {
    if (const auto* i = value.ifInt()) return *i;
    if (const auto* d = value.ifDouble()) return static_cast<qint64>(*d);
    return 0;
}

// Marks each saved workspace with its new revision and the time of the save.
void markSaved(QList<BusinessWorkspace>& workspaces, const QHash<QString, qint64>& revisions, const rt::DateTime& at) {
    // A business without an entry in `revisions` keeps its old revision but still takes the new
    // time.
    for (BusinessWorkspace& workspace : workspaces) {
        workspace.cloudUpdatedAt = at;
        if (revisions.contains(workspace.id)) workspace.cloudRevision = revisions.value(workspace.id);
    }
}

// Documents of the older form keep their lists inside the core; they are
// rewritten whole so that every list gets its own documents.
bool hasOlderForm(const QList<rt::Map>& cloudMaps) {
    // One document below version 2 is enough to make the answer true, and the caller then saves
    // the whole set. An empty list gives false.
    return std::any_of(cloudMaps.cbegin(), cloudMaps.cend(), [](const rt::Map& map) {
        return wholeNumber(map.value(QStringLiteral("_schemaVersion"))) < 2;
    });
}

// The result follows the order of `maps`, not of `ids`; an id that has no map is passed over.
QList<rt::Map> mapsWithIds(const QList<rt::Map>& maps, const QStringList& ids) {
    QList<rt::Map> out;
    for (const rt::Map& map : maps)
        if (ids.contains(idOf(map))) out.append(map);
    return out;
}

// The uploaded businesses carry the time of the cache they came from and the cloud's revision.
void stampUploads(QList<rt::Map>& maps, const QStringList& uploadIds, const QHash<QString, qint64>& revisions,
                  const rt::DateTime& cachedAt) {
    const QString at = rt::iso_date::format(cachedAt);
    for (rt::Map& map : maps) {
        const QString id = idOf(map);
        // A business that was not uploaded keeps the time and revision the merge left in it.
        if (!uploadIds.contains(id)) continue;
        map.insert(QStringLiteral("_clientUpdatedAt"), at);
        if (revisions.contains(id)) map.insert(QStringLiteral("_revision"), revisions.value(id));
    }
}

// The save failed because the business itself is missing in the cloud.
bool lacksParent(const BusinessSaveException& failure) {
    // The cause is held as an exception pointer, so its type can be learned only by throwing it
    // again. Other causes are swallowed here, and they and a missing cause end in false; the
    // caller still holds the failure itself and can rethrow it.
    try {
        if (failure.cause()) std::rethrow_exception(failure.cause());
    } catch (const MissingBusinessParentException&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace

WorkspaceLoader::WorkspaceLoader(SyncContext context, CloudCoreSync& coreSync, Host& host, QObject* parent)
    : QObject(parent), _c(std::move(context)), _coreSync(coreSync), _host(host) {}

// Builds the business in memory and saves nothing. It serves both as the placeholder shown during
// a load and as a new owner's first business.
BusinessWorkspace WorkspaceLoader::newUserBusiness(const QString& ownerId, const QString& defaultName) const {
    const NewBusinessChoices choices = _host.newBusinessChoices();
    BusinessWorkspace business;
    // The id follows from the owner: owner u1 gives business-u1 on each call. The placeholder and
    // the first business therefore share one id, and a repeated attempt does not make a second
    // business.
    business.id = QStringLiteral("business-") + ownerId;
    // Spaces around the name are dropped, and a name of nothing but spaces counts as none.
    business.name = defaultName.trimmed().isEmpty() ? QStringLiteral("My Business") : defaultName.trimmed();
    business.location = choices.country;
    business.timeZone = business_time::defaultBusinessTimeZoneForCountry(choices.country);
    business.currency = choices.currency;
    business.businessType = workspace_merge::legacyBusinessTypeLabel(choices.category, choices.salesModel,
                                                                     choices.serviceType);
    business.businessCategory = choices.category;
    // The detail choices are kept only for the category they belong to. With the category
    // "service", the sales model and industry stay empty even if the host still holds values for
    // them.
    const bool product = choices.category == u"product";
    const bool service = choices.category == u"service";
    business.salesModel = product ? choices.salesModel : QString();
    business.businessIndustry = product ? choices.industry : QString();
    business.serviceType = service ? choices.serviceType : QString();
    business.roleLabel = QStringLiteral("Owner");
    business.suppliers = {Supplier{QStringLiteral("sup-default"), QStringLiteral("Default Supplier"), QString()}};
    business.accentValue = _host.defaultAccent();
    return business;
}

quint32 WorkspaceLoader::fallbackAccent() const { return _host.defaultAccent(); }

// Converts on the calling thread, unlike _applyCloudBusinesses, which hands the same work to a
// worker.
QList<BusinessWorkspace> WorkspaceLoader::deserializeBusinesses(const QList<rt::Map>& maps) const {
    return inShownOrder(decoded(maps, fallbackAccent(), _c.clock));
}

QList<BusinessWorkspace> WorkspaceLoader::inShownOrder(QList<BusinessWorkspace> workspaces) const {
    return inOrderOf(std::move(workspaces), shownIds());
}

QStringList WorkspaceLoader::shownIds() const {
    QStringList ids;
    for (const BusinessWorkspace& business : _c.workspaces.businesses()) ids.append(business.id);
    return ids;
}

void WorkspaceLoader::applyLoadedBusinessWorkspaces(QList<BusinessWorkspace> workspaces) {
    // An empty list is ignored, so the businesses shown now stay. A caller cannot clear the page
    // through this method.
    if (workspaces.isEmpty()) return;
    // This copy keeps the old records alive past setBusinesses. Without it, the last reference
    // could go there, and a large shop's records would be freed on the page's thread.
    QList<BusinessWorkspace> replaced = _c.workspaces.businesses();
    _c.workspaces.setBusinesses(std::move(workspaces));
    rt::startDetached(rt::letGoOffThread(std::move(replaced)), QStringLiteral("let the replaced businesses go"));
}

void WorkspaceLoader::applyCachedWorkspaces(const QString& userId, QList<BusinessWorkspace> cached) {
    QList<BusinessWorkspace> workspaces = inShownOrder(std::move(cached));
    // Found before the list is moved into the workspace state; it decides below whether the change
    // marks may be cleared.
    const bool setAside = std::any_of(workspaces.cbegin(), workspaces.cend(),
                                      [](const BusinessWorkspace& w) { return w.setAsideRecords > 0; });
    applyLoadedBusinessWorkspaces(std::move(workspaces));
    // Detached, so that showing the cache does not wait for the sale queue to be read. The restore
    // checks the user again after its own wait.
    rt::startDetached(_restoreQueuedSales(userId), QStringLiteral("put back the queued sales the cache lacks"));
    // What the cache holds needs no save; the next one writes what changes
    // from here. A record left out must go with a whole save first, or the
    // positions of later changes would not be those of the file.
    if (!setAside) offline::workspace_journal::clearChanges(_c.workspaces.businesses());
    if (setAside)
        rt::startDetached(_c.cache.setAside(userId), QStringLiteral("keep the workspace cache with unreadable records"));
}

// `pending` marks the cache as holding work the cloud does not have yet. The next load takes that
// mark as pendingSync and then merges the cache with the cloud's answer instead of taking the
// answer as it is.
QCoro::Task<> WorkspaceLoader::saveCache(const QString& userId, bool pending) {
    // The records that changed, beside the file, when the journal takes
    // them; else the file whole. Written on a worker either way.
    auto cacheSave = saveWorkspacesToCache(_c.cache, _c.workspaces, userId, pending);
    co_await std::move(cacheSave);
}

// Returns the new revisions by business id. A failed save leaves as an exception, so the callers
// mark the businesses saved and write a clean cache only after the cloud has taken them.
QCoro::Task<QHash<QString, qint64>> WorkspaceLoader::saveWhole(FirestoreBusinessRepository& repository,
                                                               QList<BusinessWorkspace> workspaces) {
    auto cloudSave = rt::withStallLimit(repository.saveWorkspaces(std::move(workspaces)), kCloudLimit, _c.clock,
                                        repository.cloudProgress(), QStringLiteral("the cloud save"));
    co_return co_await std::move(cloudSave);
}

// True means the load came to an end the page can work with, which includes working without the
// cloud and a conflict that paused sync. With `preserveLoadedWorkspace` the businesses shown stay
// in place while the load runs; otherwise a placeholder takes over at once.
QCoro::Task<bool> WorkspaceLoader::loadWorkspaceForUser(accounts::StaffAccess access, QString defaultBusinessName,
                                                        bool preserveLoadedWorkspace) {
    // Taken before the first wait. The loader can be destroyed during any wait below, and its
    // members must not be touched after that.
    const rt::LifetimeToken alive = _lifetime.token();
    // The listeners stop before the queues, the repository and the session are switched, and start
    // again near the end, once a load for this user has succeeded.
    auto listenersStop = _host.stopListeners();
    co_await std::move(listenersStop);
    if (!alive) co_return false;
    // Each queue gets its user before its read starts, since the read must be of that user's
    // entries.
    _c.saleOutbox.setUserId(access.userId);
    _c.inventoryOutbox.setUserId(access.userId);
    _c.childOutbox.setUserId(access.userId);
    // Read on workers, unless held already: the first sale waits for that read.
    _c.saleOutbox.startLoading();
    _c.inventoryOutbox.startLoading();
    _c.childOutbox.startLoading();
    // Lifts a pause left by an earlier conflict. If the merge below finds a conflict again, it
    // pauses the core sync anew.
    _coreSync.setPaused(false);
    // The repository lives in members, not in coroutine locals: this
    // compiler releases some shared pointers of a coroutine frame twice. An
    // earlier load may still be waiting on the one it replaces, so that one
    // is kept too.
    if (_repository) _earlierRepositories.push_back(_repository);
    _repository.reset();
    // Made for the owner's id, not the user's, because staff work in the data of the owner. The
    // result may be null, and the load then works from the cache alone.
    _repository = _host.makeRepository(access.ownerId);
    if (!preserveLoadedWorkspace) _host.setLoadingWorkspace(true);

    BusinessWorkspace placeholder = newUserBusiness(access.ownerId, defaultBusinessName);
    // Replaces the "Owner" label that newUserBusiness sets, so that a staff member sees their own
    // role.
    placeholder.roleLabel = access.role;
    // Must come before the load: _stillCurrent compares the session's user with this access, and
    // the load would give up at its first check otherwise.
    _c.session.setAccess(access);
    if (!preserveLoadedWorkspace) {
        _host.resetSyncBookkeeping();
        // The list goes in before the active id, so that the id names a business that is there.
        _c.workspaces.setBusinesses({placeholder});
        _c.workspaces.setActiveBusinessId(placeholder.id);
    }

    QCoro::Task<bool> load = _loadBusinessesFromCloud(access, defaultBusinessName, preserveLoadedWorkspace);
    const bool loaded = co_await std::move(load);
    if (!alive) co_return false;
    // Another user may have signed in during the load while this loader lives on. The steps below
    // would then act for the wrong user, so they are skipped.
    if (loaded && _c.session.signedInUserId() == access.userId) {
        if (access.isOwner) {
            auto staffLoad = _host.loadStaffMembers();
            co_await std::move(staffLoad);
        }
        if (!alive) co_return false;
        // The queues are read first, then the listeners start, and the sending comes last. The
        // retry is not awaited, so the result of the load does not depend on how the sending goes.
        auto queuesRead = _host.readQueues();
        co_await std::move(queuesRead);
        if (!alive) co_return false;
        auto listenersStart = _host.startListeners();
        co_await std::move(listenersStart);
        if (!alive) co_return false;
        _host.retryPendingWorkspaceSync();
    }
    co_return loaded;
}

bool WorkspaceLoader::_stillCurrent(const rt::LifetimeToken& alive, const QString& userId) const {
    // The token is tested first: once the loader is gone, the session must not be reached through
    // it.
    return alive && _c.session.signedInUserId() == userId;
}

// Runs cache, cloud, overlay of queued changes, merge and installation in that order. A load given
// up midway, or one that failed, returns `applied`, so the caller still learns that cached
// businesses are on the page.
QCoro::Task<bool> WorkspaceLoader::_loadBusinessesFromCloud(accounts::StaffAccess access, QString defaultName,
                                                            bool preserveLoadedWorkspace) {
    const rt::LifetimeToken alive = _lifetime.token();
    // A plain pointer is enough across the waits: a later load that replaces `_repository` first
    // puts the old one into `_earlierRepositories`, which keeps it alive.
    FirestoreBusinessRepository* const repository = _repository.get();
    const QString userId = access.userId;
    bool applied = false;
    // Whether this load may still replace what the page shows: not when the
    // user has changed the shown workspaces since (their edit would be lost).
    quint64 shownSerial = _host.localSaveSerial();
    const auto editedSinceShown = [&] { return _host.localSaveSerial() != shownSerial; };
    const auto stillCurrent = [&] { return _stillCurrent(alive, userId); };
    try {
        auto cacheRead = _c.cache.loadWorkspaces(userId, fallbackAccent());
        std::optional<offline::CachedWorkspaces> cached = co_await std::move(cacheRead);
        if (!stillCurrent()) co_return applied;
        // A refresh must not put the cache over shown changes that have yet to be written to it;
        // they would be lost.
        const bool keepShown = preserveLoadedWorkspace && _c.status.counters().hasPendingLocalPersist;
        if (cached && !cached->businesses.isEmpty() && !keepShown) {
            applyCachedWorkspaces(userId, std::move(cached->businesses));
            applied = true;
            // The serial is taken again because the cache has just replaced the page. If it is 7
            // here and an edit makes it 8, editedSinceShown turns true and the cloud's answer is
            // put off.
            shownSerial = _host.localSaveSerial();
        }
        // The cloud steps below compare and merge map forms, built on a
        // worker from the records shown (those of the cache) or else read;
        // without the cloud, the records are all there is to build.
        std::optional<CachedWorkspaceSnapshot> snapshot;
        if (cached && _c.canUseCloud() && repository) {
            // Applying the cache moved its list out of `cached`, so that list may be read only
            // while `applied` is false; otherwise the records come from the page.
            auto mapping = rt::offThread(
                [businesses = cloud_differences::copiesForWorker(applied ? _c.workspaces.businesses() : cached->businesses)] {
                    return mapsOf(businesses);
                });
            QList<rt::Map> maps = co_await std::move(mapping);
            if (!stillCurrent()) co_return applied;
            snapshot = CachedWorkspaceSnapshot{std::move(maps), cached->pendingSync, cached->updatedAt,
                                               cached->journalGeneration};
        }
        cached.reset();
        // Without the cloud the load counts as successful, even when there was no cache and just
        // the placeholder is shown.
        if (!_c.canUseCloud() || !repository) {
            _host.setLoadingWorkspace(false);
            co_return true;
        }
        // Points into `snapshot`, which is emptied further down before the cloud's records are
        // installed. It must not be used after that; the branch for an owner without cloud
        // businesses still finds it filled.
        const CachedWorkspaceSnapshot* const cachedMaps = snapshot ? &*snapshot : nullptr;

        auto cloudRead = _fetchCloudBusinesses(*repository, access, cachedMaps);
        QList<rt::Map> cloudMaps = co_await std::move(cloudRead);
        if (!stillCurrent()) co_return applied;

        // Read anew after the cloud's answer, because a local change may have come in since
        // `keepShown` was worked out.
        const bool pendingShown = _c.status.counters().hasPendingLocalPersist;
        // Puts the cloud's answer off instead of laying it over newer work, in two cases: a
        // refresh with local changes still unwritten, or a page edited after the cache was shown.
        // A first load without a cache meets neither and goes on.
        if ((preserveLoadedWorkspace && pendingShown) || (applied && editedSinceShown())) {
            _c.status.reportCloudSyncIssue(cloud_sync_messages::kDeferredRefresh, true);
            _host.setLoadingWorkspace(false);
            co_return true;
        }

        // The cloud's answer does not hold changes that still wait in this queue. Without the
        // overlay, installing the answer would take them off the page.
        auto queueRead = _c.childOutbox.load();
        QList<offline::PendingBusinessChildMutation> queued = co_await std::move(queueRead);
        if (!stillCurrent()) co_return applied;
        // Worked out before the overlay, which moves the maps away.
        const bool olderForm = hasOlderForm(cloudMaps);
        // Each queued change looks through its whole list: on a worker.
        auto overlaying = rt::offThread([maps = std::move(cloudMaps), queued = std::move(queued)]() mutable {
            return workspace_merge::overlayChildChanges(std::move(maps), queued);
        });
        cloudMaps = co_await std::move(overlaying);
        if (!stillCurrent()) co_return applied;

        QList<rt::Map> result;
        // A clean cache has nothing to add, so the cloud's answer with the queued changes is the
        // result. Only a cache marked pending needs the merge.
        if (!snapshot || !snapshot->pendingSync) {
            _coreSync.setPaused(false);
            result = cloudMaps;
        } else {
            auto merging = _mergeWithPendingCache(*repository, access, cloudMaps, *snapshot);
            std::optional<QList<rt::Map>> merged = co_await std::move(merging);
            // The merge returns nothing both for a conflict and for a changed user. This check
            // takes out the second case, so the next line can treat what is left as a conflict.
            if (!stillCurrent()) co_return applied;
            if (!merged) co_return true;  // a conflict: sync is paused, and the cashier told
            result = std::move(*merged);
        }
        _c.status.clearCloudSyncIssue();

        if (result.isEmpty()) {
            // For staff an empty answer is an error, as they cannot create a business. The
            // exception lands in the handler below, which reports it as a sync issue.
            if (!access.isOwner) throw rt::StateError(QStringLiteral("The assigned business is no longer available."));
            auto start = _startOwnerWithoutCloudBusinesses(*repository, access, defaultName, cachedMaps, applied);
            co_await std::move(start);
        } else {
            // The records are built from `result` alone: the map forms of the
            // cache and of the cloud's answer (each of a large shop's records)
            // are let go before that copy is made.
            auto letGo = rt::letGoOffThread(std::pair{std::exchange(snapshot, std::nullopt), std::exchange(cloudMaps, {})});
            co_await std::move(letGo);
            if (!stillCurrent()) co_return applied;
            auto install = _applyCloudBusinesses(*repository, userId, std::move(result), olderForm, applied);
            co_await std::move(install);
        }
        // Both branches above return without a word when the user changed during their waits, so
        // it is checked again here.
        if (!stillCurrent()) co_return applied;
        auto summaryRefresh = _host.refreshTodaySummary();
        co_await std::move(summaryRefresh);
        if (!stillCurrent()) co_return applied;
        _c.status.clearCloudSyncIssue();
        _host.setLoadingWorkspace(false);
        co_return true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!alive) co_return applied;
        _c.status.reportCloudSyncIssue(
            cloud_sync_messages::cloudSyncUserMessage(failure, _c.status.isOffline(),
                                                      cloud_sync_messages::kWorkingOffline),
            false);
        rt::logFailure(QStringLiteral("load business data from Firestore"), failure);
        _host.setLoadingWorkspace(false);
        // With the cache shown this is true, so a failed cloud read does not keep
        // loadWorkspaceForUser from starting the listeners and the retry.
        co_return applied;
    }
}

// An owner's businesses come from one read, handed the cached maps when there are any. Staff
// businesses are read one after another, in the order of the access's ids.
QCoro::Task<QList<rt::Map>> WorkspaceLoader::_fetchCloudBusinesses(FirestoreBusinessRepository& repository,
                                                                   accounts::StaffAccess access,
                                                                   const CachedWorkspaceSnapshot* cached) {
    QList<rt::Map> cloudMaps;
    if (access.isOwner) {
        // Stays unset without a cache, which the repository can tell apart from a cache that is
        // empty.
        std::optional<rt::List> cachedList;
        if (cached) cachedList = listOf(cached->businesses);
        auto ownerRead = rt::withStallLimit(repository.loadBusinesses(cachedList), kCloudLimit, _c.clock,
                                            repository.cloudProgress(), QStringLiteral("the cloud load"));
        const rt::List loaded = co_await std::move(ownerRead);
        for (const rt::Value& value : loaded)
            if (const rt::Map* map = value.ifMap()) cloudMaps.append(*map);
        co_return cloudMaps;
    }
    QHash<QString, rt::Map> cachedById;
    // A cache with unsent work is not offered as the local copy here; each assigned business is
    // then read without one.
    if (cached && !cached->pendingSync)
        for (const rt::Map& map : cached->businesses) cachedById.insert(idOf(map), map);
    for (const QString& businessId : access.businessIds) {
        std::optional<rt::Map> local;
        if (cachedById.contains(businessId)) local = cachedById.value(businessId);
        auto businessRead = rt::withStallLimit(repository.loadBusiness(businessId, local), kCloudLimit, _c.clock,
                                               repository.cloudProgress(), QStringLiteral("the cloud load"));
        const std::optional<rt::Map> map = co_await std::move(businessRead);
        // An assigned business the cloud does not return is left out. If that happens to all of
        // them, the list is empty and the caller reports the error for staff.
        if (map) cloudMaps.append(*map);
    }
    co_return cloudMaps;
}

// Returns the maps to install, or nothing after a conflict or a change of user. `cached` refers to
// the caller's snapshot, which must stay filled until this ends.
QCoro::Task<std::optional<QList<rt::Map>>> WorkspaceLoader::_mergeWithPendingCache(
    FirestoreBusinessRepository& repository, accounts::StaffAccess access, QList<rt::Map> cloudMaps,
    const CachedWorkspaceSnapshot& cached) {
    const rt::LifetimeToken alive = _lifetime.token();
    // Every record of both sides is hashed: on a worker.
    auto merging = rt::offThread([cloud = std::move(cloudMaps), local = cached.businesses] {
        return workspace_merge::mergeWithPendingCache(cloud, local);
    });
    const workspace_merge::SignInMerge merge = co_await std::move(merging);
    if (!_stillCurrent(alive, access.userId)) co_return std::nullopt;
    if (merge.conflict) {
        // On a conflict neither side is written: no upload, no cache save, no installation. The
        // cached businesses stay as shown and the cache keeps its pending mark.
        _coreSync.setPaused(true);
        _c.status.reportCloudSyncIssue(cloud_sync_messages::kSyncPaused, true);
        _host.setLoadingWorkspace(false);
        co_return std::nullopt;
    }
    _coreSync.setPaused(false);
    QList<rt::Map> result = merge.merged;
    if (!merge.uploadIds.isEmpty()) {
        // Uploads just the businesses the merge named. The stamps that follow give the maps the
        // revisions returned by the save, so cache and page agree with the cloud.
        auto upload = _saveMergedCores(repository, access.isOwner, mapsWithIds(result, merge.uploadIds));
        const QHash<QString, qint64> revisions = co_await std::move(upload);
        if (!_stillCurrent(alive, access.userId)) co_return std::nullopt;
        stampUploads(result, merge.uploadIds, revisions, cached.updatedAt);
    }
    // Marked clean only after the upload. A failed upload throws before this line, so the cache
    // stays pending and the next load merges it again.
    auto cacheSave = _c.cache.save(access.userId, result, false);
    co_await std::move(cacheSave);
    co_return result;
}

// Tries a save of the cores first and creates the businesses whole when an owner's business is
// missing in the cloud. For staff, or for another cause, the failure goes on to the caller.
QCoro::Task<QHash<QString, qint64>> WorkspaceLoader::_saveMergedCores(FirestoreBusinessRepository& repository,
                                                                      bool isOwner, QList<rt::Map> uploads) {
    QHash<QString, qint64> revisions;
    // C++ does not allow co_await inside a catch handler, so the handler sets this flag and the
    // second save runs after the block.
    bool wholeSave = false;
    try {
        auto coreSave = rt::withStallLimit(repository.saveBusinessCores(listOf(uploads)), kCloudLimit, _c.clock,
                                           repository.cloudProgress(), QStringLiteral("the cloud save"));
        revisions = co_await std::move(coreSave);
    } catch (const BusinessSaveException& failure) {
        // A business of this owner that the cloud never saw (its first save
        // failed) cannot take a core-only save: create it whole.
        if (!lacksParent(failure) || !isOwner) throw;
        wholeSave = true;
    }
    if (wholeSave) {
        auto save = rt::withStallLimit(repository.saveBusinesses(listOf(uploads)), kCloudLimit, _c.clock,
                                       repository.cloudProgress(), QStringLiteral("the cloud save"));
        revisions = co_await std::move(save);
    }
    co_return revisions;
}

// Covers two cases: a cache with unsent businesses is uploaded whole and then shown; otherwise a
// first business is created. `applied` belongs to the caller, which waits for this to end.
QCoro::Task<> WorkspaceLoader::_startOwnerWithoutCloudBusinesses(FirestoreBusinessRepository& repository,
                                                                 accounts::StaffAccess access, QString defaultName,
                                                                 const CachedWorkspaceSnapshot* cached, bool& applied) {
    const rt::LifetimeToken alive = _lifetime.token();
    const QString userId = access.userId;
    if (cached && cached->pendingSync && !cached->businesses.isEmpty()) {
        QList<BusinessWorkspace> workspaces = deserializeBusinesses(cached->businesses);
        // The save gets its own copy of the list, because the records are still needed below for
        // their revisions and for the page.
        auto save = saveWhole(repository, workspaces);
        const QHash<QString, qint64> revisions = co_await std::move(save);
        if (!_stillCurrent(alive, userId)) co_return;
        markSaved(workspaces, revisions, _c.clock.nowUtc());
        applyLoadedBusinessWorkspaces(std::move(workspaces));
        auto cacheSave = saveCache(userId, false);
        co_await std::move(cacheSave);
        co_return;
    }
    // A new owner: the first business is safe on this device before the
    // cloud is asked to create it.
    applyLoadedBusinessWorkspaces({newUserBusiness(access.ownerId, defaultName)});
    // Saved as pending: if the cloud save below fails, the next load finds the business in the
    // cache as unsent work.
    auto pendingSave = saveCache(userId, true);
    co_await std::move(pendingSave);
    if (!_stillCurrent(alive, userId)) co_return;
    // Set before the cloud save, so that a failure there still returns true from the load: the
    // first business is shown and cached.
    applied = true;
    // The time is taken together with the copy that is uploaded, not when the answer comes, so it
    // does not claim anything entered during the wait.
    const rt::DateTime now = _c.clock.nowUtc();
    QList<BusinessWorkspace> workspaces = _c.workspaces.businesses();
    auto cloudSave = saveWhole(repository, workspaces);
    const QHash<QString, qint64> revisions = co_await std::move(cloudSave);
    if (!_stillCurrent(alive, userId)) co_return;
    const QString id = workspaces.first().id;
    // Edits the shown business instead of putting back the uploaded copy, which would undo
    // whatever the user entered during the save. Only the time and the revision are written.
    _c.workspaces.edit(id, RecordKind::settings, [&](BusinessWorkspace& business) {
        business.cloudUpdatedAt = now;
        business.cloudRevision = revisions.value(id, 0);
    });
    auto savedCacheSave = saveCache(userId, false);
    co_await std::move(savedCacheSave);
}

QCoro::Task<> WorkspaceLoader::_applyCloudBusinesses(FirestoreBusinessRepository& repository, QString userId,
                                                     QList<rt::Map> maps, bool olderForm, bool& applied) {
    const rt::LifetimeToken alive = _lifetime.token();
    // A large shop's records take a second to build: on a worker.
    // The products in the order the products listener keeps them, so that
    // its first answer does not replace the whole catalogue.
    // Put in the shown order there too: what a worker made is best freed there.
    auto decoding = rt::offThread(
        [maps = std::move(maps), accent = fallbackAccent(), clock = &_c.clock, shown = shownIds()] {
            QList<BusinessWorkspace> workspaces = decoded(maps, accent, *clock);
            for (BusinessWorkspace& workspace : workspaces) snapshot_merges::sortInCatalogueOrder(workspace.products);
            return inOrderOf(std::move(workspaces), shown);
        });
    QList<BusinessWorkspace> workspaces = co_await std::move(decoding);
    if (!_stillCurrent(alive, userId)) co_return;
    // Changes the records in place and tells whether any was raised. Those changes, like the older
    // document form, exist in the cloud only after a whole save.
    const bool raised = workspace_merge::upgradeWorkspaceVersionIfNeeded(workspaces);
    if (raised || olderForm) {
        auto save = saveWhole(repository, workspaces);
        const QHash<QString, qint64> revisions = co_await std::move(save);
        if (!_stillCurrent(alive, userId)) co_return;
        markSaved(workspaces, revisions, _c.clock.nowUtc());
    }
    // The cloud counts no sale it has not processed: the queue's carry over.
    std::optional<QList<offline::LocalSaleSubmission>> queued = co_await _queuedSales();
    if (!_stillCurrent(alive, userId)) co_return;
    // An unreadable queue carries nothing over and does not stop the load. What is carried is kept
    // here, to be registered once the records are installed.
    QList<queued_sales::Restored> carried;
    if (queued)
        for (BusinessWorkspace& workspace : workspaces)
            carried += queued_sales::carryUnsent(workspace, _c.workspaces.businessById(workspace.id), *queued);
    // Over the cache's businesses the cloud's copies bring only what differs;
    // any other set of businesses replaces what is shown.
    bool changed = true;
    // With A, B shown and A, B from the cloud, only the differences are taken. With A, B, C or
    // just A from the cloud, the whole list is replaced.
    if (applied && sameIds(workspaces, _c.workspaces.businesses())) {
        auto taking = _takeCloudDifferences(userId, std::move(workspaces));
        const std::optional<bool> taken = co_await std::move(taking);
        // No value means that the loader or the user is gone; nothing may be registered or saved
        // for this load any more.
        if (!taken) co_return;
        changed = *taken;
    } else {
        applyLoadedBusinessWorkspaces(std::move(workspaces));
    }
    applied = true;
    // Registered after the installation, so that a load given up at one of the checks above leaves
    // no checkout behind in the repository.
    for (const queued_sales::Restored& sale : std::as_const(carried))
        repository.registerPendingCheckout(sale.auditEntries, sale.businessId, sale.products, sale.sale);
    // A cache that holds the cloud's copies already, marked clean, is left as it is.
    if (!changed && _c.cache.knownPendingSync(userId) == false) co_return;
    auto cacheSave = saveCache(userId, false);
    co_await std::move(cacheSave);
}

// `cloud` must hold the businesses shown, in the same order, because they are paired by index.
// Returns whether anything was changed, or nothing when the loader or the user is gone.
QCoro::Task<std::optional<bool>> WorkspaceLoader::_takeCloudDifferences(QString userId,
                                                                        QList<BusinessWorkspace> cloud) {
    const rt::LifetimeToken alive = _lifetime.token();
    // Compared on a worker: every record of a large shop is looked at.
    QList<BusinessWorkspace> compared = cloud_differences::copiesForWorker(_c.workspaces.businesses());
    auto comparing = rt::offThread([shown = cloud_differences::copiesForWorker(compared), cloud = std::move(cloud)]() mutable {
        QList<cloud_differences::Differences> found;
        found.reserve(cloud.size());
        for (qsizetype i = 0; i < cloud.size(); ++i) found.append(cloud_differences::between(shown.at(i), cloud[i]));
        // The cloud's records come back with the differences, since the edits below take their
        // values from them.
        return std::pair{std::move(cloud), std::move(found)};
    });
    auto compareResult = co_await std::move(comparing);
    if (!_stillCurrent(alive, userId)) co_return std::nullopt;
    QList<BusinessWorkspace>& workspaces = compareResult.first;
    QList<cloud_differences::Differences>& found = compareResult.second;
    bool changed = false;
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        const QString id = workspaces.at(i).id;
        // Looked up by id, as the list shown may have changed during the wait. A business no
        // longer there is passed over.
        const BusinessWorkspace* shown = _c.workspaces.businessById(id);
        if (!shown) continue;
        // An edit meanwhile (a queued sale put back) leaves other lists: compared again, here.
        if (!listsAsCompared(*shown, compared.at(i))) found[i] = cloud_differences::between(*shown, workspaces[i]);
        // A business without differences is not edited at all and does not count as changed, which
        // lets the caller leave a clean cache alone.
        if (found.at(i).isEmpty()) continue;
        // The edit names just the kinds of records that differ, so the others are not marked as
        // touched.
        _c.workspaces.edit(id, cloud_differences::kindsOf(found.at(i)), [&](BusinessWorkspace& business) {
            cloud_differences::take(business, workspaces[i], found.at(i));
        });
        changed = true;
    }
    // The cloud's copy of every record that did not differ, and the copies compared.
    auto letGo = rt::letGoOffThread(std::pair{std::move(compareResult), std::move(compared)});
    co_await std::move(letGo);
    if (!_stillCurrent(alive, userId)) co_return std::nullopt;
    co_return changed;
}

// No value means the queue could not be read, which is logged; an empty list means that nothing is
// queued. Callers treat the first as nothing to restore instead of failing.
QCoro::Task<std::optional<QList<offline::LocalSaleSubmission>>> WorkspaceLoader::_queuedSales() {
    try {
        auto reading = _c.saleOutbox.entries();
        co_return co_await std::move(reading);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the sale queue"), error);
        co_return std::nullopt;
    }
}

// Puts queued sales the cache lacks back into the shown businesses, then saves the cache if any
// came back. It runs beside the load, so its edits can fall between the load's own steps.
QCoro::Task<> WorkspaceLoader::_restoreQueuedSales(QString userId) {
    const rt::LifetimeToken alive = _lifetime.token();
    std::optional<QList<offline::LocalSaleSubmission>> queued = co_await _queuedSales();
    if (!_stillCurrent(alive, userId) || !queued) co_return;
    bool restored = false;
    // The ids are collected first, because the edits below change the list they come from.
    QStringList ids;
    for (const BusinessWorkspace& business : _c.workspaces.businesses()) ids.append(business.id);
    for (const QString& id : std::as_const(ids)) {
        _c.workspaces.editIfChanged(id, RecordKind::sales | RecordKind::stock | RecordKind::auditLog,
                                    [&](BusinessWorkspace& business) {
                                        // What the edit returns tells editIfChanged whether this
                                        // business gained a sale. `restored` gathers the same
                                        // answer over all businesses and stays true once one of
                                        // them had a sale missing.
                                        const bool any = !queued_sales::restoreMissing(business, *queued).isEmpty();
                                        restored = restored || any;
                                        return any;
                                    });
    }
    if (!restored) co_return;
    // Saved here as a checkout saves its sale: the sale itself travels in the queue.
    const bool pending = _c.cache.knownPendingSync(userId).value_or(false) ||
                         _c.status.counters().hasPendingLocalPersist;
    // The save keeps the pending mark as it stands: a restored sale neither sets nor clears it. An
    // unknown cache state counts as clean unless the counters show local changes still to be
    // written.
    auto saving = saveWorkspacesToCache(_c.cache, _c.workspaces, userId, pending);
    co_await std::move(saving);
}

}  // namespace quorvel_app::firebase
