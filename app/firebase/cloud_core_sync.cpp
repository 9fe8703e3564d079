/*
 * Sends the core documents of the businesses to the cloud, one run at a time, and settles
 * conflicts of revision. A request made during a run is noted, and finish turns it into the next
 * run or announces idleness. When a save meets a conflict, resolveMatchingCloudRevision reads the
 * cloud's copies and either takes them, or moves this device onto their revision, or gives up and
 * leaves the conflict to be reported; useCloudCopy replaces the businesses with what the cloud
 * holds. _unconfirmedCoreHashes links the runs to the resolver: it remembers each core sent, so
 * that this device's own late save can be recognized.
 */
#include "app/firebase/cloud_core_sync.h"

#include "app/model/business_content_hash.h"
#include "app/firebase/cloud_differences.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/snapshot_merges.h"
#include "app/firebase/workspace_merge.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_cache_save.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/off_thread.h"

#include <QCoroSignal>

namespace quorvel_app::firebase {

namespace {

// Every record becomes a map here, which is why resolveMatchingCloudRevision calls this on a
// worker.
QList<rt::Map> currentMaps(const QList<BusinessWorkspace>& businesses) {
    QList<rt::Map> maps;
    maps.reserve(businesses.size());
    for (const BusinessWorkspace& business : businesses) maps.append(business.toMap());
    return maps;
}

// The businesses as a core save takes them: the core document holds none of
// the child lists, so the long ones (every product of a large shop) are not
// turned into maps on this thread for it.
QList<rt::Map> coreMaps(const QList<BusinessWorkspace>& businesses) {
    QList<rt::Map> maps;
    maps.reserve(businesses.size());
    for (const BusinessWorkspace& business : businesses)
        maps.append(business.toMapWithoutLongLists(RecordKind::customers | RecordKind::expenses));
    return maps;
}

// Whether `shown` still holds the lists `compared` held.
bool sameLists(const BusinessWorkspace& shown, const BusinessWorkspace& compared) {
    // Compares the storage behind the lists, not their elements, so the cost does not grow with
    // the number of records. A list detached by an edit counts as changed even when its content is
    // equal, which costs only another comparison.
    return shown.products.isSharedWith(compared.products) && shown.recentSales.isSharedWith(compared.recentSales) &&
           shown.auditLog.isSharedWith(compared.auditLog) && shown.customers.isSharedWith(compared.customers) &&
           shown.expenses().isSharedWith(compared.expenses()) &&
           shown.ownerWithdrawals().isSharedWith(compared.ownerWithdrawals());
}

// The number may be held as an integer or as a double, so 7 and 7.0 both give 7; an absent value
// or another type gives 0.
qint64 revisionOf(const rt::Map& map) {
    const rt::Value& value = map.value(QStringLiteral("_revision"));
    if (const auto* i = value.ifInt()) return *i;
    if (const auto* d = value.ifDouble()) return static_cast<qint64>(*d);
    return 0;
}

}  // namespace

CloudCoreSync::CloudCoreSync(SyncContext context, Setup setup, QObject* parent)
    : QObject(parent), _c(std::move(context)), _s(std::move(setup)) {}

// A request during a run sets a flag and is not counted: three of them lead to one further run,
// which takes the businesses as they are by then. While paused, or without a user or cloud, the
// request is dropped and not noted.
void CloudCoreSync::queueBusinessCloudSync() {
    if (!_c.canUseCloud() || !_c.session.signedInUserId() || _paused) return;
    if (_running) {
        _requestedAgain = true;
        return;
    }
    rt::startDetached(syncBusinessesToCloud(), QStringLiteral("sync business data to the cloud"));
}

// Waits through follow-up runs too, because finish does not emit becameIdle while another run has
// started.
QCoro::Task<> CloudCoreSync::waitUntilIdle() {
    if (isIdle()) co_return;
    co_await qCoro(this, &CloudCoreSync::becameIdle);
}

// Also called with the revisions of a partly failed save. The hashes of a business are dropped
// here, since its confirmed revision makes the earlier doubtful saves irrelevant. syncTime is when
// the run began, not when the answer came.
void CloudCoreSync::applyRevisions(const QHash<QString, qint64>& revisions, const rt::DateTime& syncTime) {
    for (auto it = revisions.cbegin(); it != revisions.cend(); ++it) {
        _unconfirmedCoreHashes.remove(it.key());
        _c.workspaces.edit(it.key(), RecordKind::settings, [&](BusinessWorkspace& business) {
            business.cloudRevision = it.value();
            business.cloudUpdatedAt = syncTime;
        });
    }
}

// _running must be cleared first, or queueBusinessCloudSync would only set the flag again. The
// task runs at once up to its first wait, so _running is true again on return if a new run began;
// if it could not begin, idleness is announced after all.
void CloudCoreSync::finish() {
    _running = false;
    if (_requestedAgain) {
        _requestedAgain = false;
        queueBusinessCloudSync();
        if (_running) return;
    }
    emit becameIdle();
}

// The test of _running has to come before the reset below: the member keeps the repository alive
// for the run under way, which uses it through a plain pointer across its awaits.
QCoro::Task<> CloudCoreSync::syncBusinessesToCloud() {
    const std::optional<QString> userId = _c.session.signedInUserId();
    // Held by a member, not a coroutine local (this compiler releases some
    // shared pointers of a coroutine frame twice).
    if (_running) co_return;
    _syncRepository.reset();
    if (_c.repository) _syncRepository = _c.repository();
    FirestoreBusinessRepository* const repository = _syncRepository.get();
    if (!_c.canUseCloud() || !userId || !repository) co_return;
    const rt::LifetimeToken alive = _lifetime.token();
    _running = true;
    // Taken with the businesses, before any await, and compared after the save: if it was 4 here
    // and is 5 then, an edit was made that this upload does not contain.
    const quint64 serial = _s.localSaveSerial();
    const rt::DateTime syncTime = _c.clock.nowUtc();
    rt::List maps;
    for (const rt::Map& map : coreMaps(_c.workspaces.businesses())) {
        // Noted before sending, because a save whose wait runs out may still arrive. The set keeps
        // several per business: if core A timed out and core B was sent after it, the cloud may
        // hold either, and both are recognized.
        _unconfirmedCoreHashes[map.value(QStringLiteral("id")).asText()].insert(
            firestore_business_repository::normalizedBusinessCoreHash(map));
        maps.append(map);
    }
    std::exception_ptr failure;
    try {
        auto coreSave = rt::withTimeout(
            repository->saveBusinessCores(std::move(maps)), kCloudLimit, _c.clock, QStringLiteral("the cloud save"));
        const QHash<QString, qint64> revisions = co_await std::move(coreSave);
        if (!alive) co_return;
        // The answer belongs to the account that was signed in when the run began, so its
        // revisions are not applied to the present one.
        if (_c.session.signedInUserId() != userId) {
            finish();
            co_return;
        }
        applyRevisions(revisions, syncTime);
        if (_s.localSaveSerial() != serial) {
            // The user changed something meanwhile: the cache stays pending
            // and that change goes up with the next run.
            _requestedAgain = true;
        } else {
            // The revisions and the clean flag, beside the file like any other change.
            auto cacheSave = saveWorkspacesToCache(_c.cache, _c.workspaces, *userId, false);
            co_await std::move(cacheSave);
            if (!alive) co_return;
            _c.status.clearCloudSyncIssue();
        }
    } catch (...) {
        // Only kept here, since a handler cannot contain co_await and the recovery below has to
        // wait for the cloud.
        failure = std::current_exception();
    }
    if (failure) {
        // _running is not reset on this path, because the object that holds it is gone.
        if (!alive) co_return;
        bool conflict = false;
        bool missingParent = false;
        try {
            std::rethrow_exception(failure);
        } catch (const BusinessSaveException& save) {
            // Some businesses may have been saved before the failure. Their new revisions are
            // taken, so the next save does not offer the cloud an outdated one.
            applyRevisions(save.revisions(), syncTime);
            conflict = save.isConflict();
            try {
                // Rethrown to learn its type; a cause of another type, or none, leaves
                // missingParent false.
                if (save.cause()) std::rethrow_exception(save.cause());
            } catch (const MissingBusinessParentException&) {
                missingParent = true;
            } catch (...) {
            }
        } catch (const rt::StateError&) {
            conflict = true;
        } catch (...) {
        }
        if (missingParent && _c.session.isOwner()) {
            // The owner's business never reached the cloud (its first save
            // failed): a core-only save cannot create it, a whole save does.
            failure = nullptr;
            try {
                auto wholeSave = rt::withStallLimit(repository->saveWorkspaces(_c.workspaces.businesses()),
                                                    kCloudLimit, _c.clock, repository->cloudProgress(),
                                                    QStringLiteral("the cloud save"));
                const QHash<QString, qint64> revisions = co_await std::move(wholeSave);
                if (!alive) co_return;
                applyRevisions(revisions, syncTime);
                _c.status.clearCloudSyncIssue();
            } catch (...) {
                // A second failure takes the place of the first, and is the one reported if
                // nothing resolves it.
                failure = std::current_exception();
            }
            if (!alive) co_return;
        }
        // True when the whole save cured the failure. A conflict gets one more chance through the
        // resolver, and other failures go straight to the report.
        bool resolved = !failure;
        if (failure && conflict) {
            auto revisionResolve = resolveMatchingCloudRevision();
            resolved = co_await std::move(revisionResolve);
            if (!alive) co_return;
        }
        if (!resolved) {
            // An unresolved conflict has a text of its own; for other failures the text is worked
            // out from the exception and from whether the device is offline.
            QString issue = cloud_sync_messages::kRevisionConflict;
            if (!conflict)
                issue = cloud_sync_messages::cloudSyncUserMessage(failure, _c.status.isOffline(),
                                                                  cloud_sync_messages::kSavedOffline);
            _c.status.reportCloudSyncIssue(issue, true);
            rt::logFailure(QStringLiteral("sync business data to the cloud"), failure);
        }
    }
    // Reached after success and failure alike. After a rebase the resolver has set
    // _requestedAgain, so the run that sends the later edits starts from here.
    finish();
}

// Puts the cloud's copy in place of each business the cloud returns; one it returns nothing for
// stays as it is. Nothing is caught here, so an exception from a read reaches the caller.
QCoro::Task<bool> CloudCoreSync::useCloudCopy() {
    const std::optional<QString> userId = _c.session.signedInUserId();
    // A member, not a coroutine local: this compiler releases some shared
    // pointers of a coroutine frame twice.
    _copyRepository.reset();
    if (_c.repository) _copyRepository = _c.repository();
    FirestoreBusinessRepository* const repository = _copyRepository.get();
    if (!userId || !repository || !_c.canUseCloud()) co_return false;
    const rt::LifetimeToken alive = _lifetime.token();
    // Ids and accents are copied out first, because the list of businesses may change during the
    // awaits below.
    QList<std::pair<QString, quint32>> shown;
    for (const BusinessWorkspace& business : _c.workspaces.businesses()) shown.append({business.id, business.accentValue});

    // All copies are read before the first is put in place, so an error or a change of account
    // halfway leaves the businesses untouched.
    QList<std::pair<QString, rt::Map>> copies;
    for (const auto& [businessId, accent] : shown) {
        auto read = rt::withStallLimit(repository->loadBusiness(businessId, std::nullopt), kCloudLimit, _c.clock,
                                       repository->cloudProgress(), QStringLiteral("the cloud copy"));
        std::optional<rt::Map> copy = co_await std::move(read);
        if (!alive || _c.session.signedInUserId() != userId) co_return false;
        if (copy) copies.append({businessId, std::move(*copy)});
    }
    // Read after the downloads, so changes queued while they ran are included.
    auto queuedRead = _c.childOutbox.load();
    const QList<offline::PendingBusinessChildMutation> queued = co_await std::move(queuedRead);
    if (!alive || _c.session.signedInUserId() != userId) co_return false;

    for (auto& [businessId, map] : copies) {
        // Queued changes may not have reached the cloud yet; without this overlay they would
        // vanish from the workspace until sent.
        snapshot_merges::overlayPendingChildren(map, queued);
        quint32 accent = _s.defaultAccent ? _s.defaultAccent() : 0;
        for (const auto& [id, shownAccent] : shown)
            if (id == businessId) accent = shownAccent;
        BusinessWorkspace copy = BusinessWorkspace::fromMap(map, accent, _c.clock);
        copy.accentValue = accent;
        _c.workspaces.edit(businessId, kAllRecordKinds, [&](BusinessWorkspace& business) {
            // Sales and role label must be taken from the present business before the assignment
            // overwrites it. The sales are merged rather than replaced, and the accent was already
            // set on the copy.
            copy.recentSales = snapshot_merges::mergeReloadedSales(copy.recentSales, business.recentSales);
            copy.roleLabel = business.roleLabel;
            business = std::move(copy);
        });
    }
    // The remembered hashes and the noted run concern content that has just been replaced, so both
    // are dropped along with the pause.
    _unconfirmedCoreHashes.clear();
    _paused = false;
    _requestedAgain = false;
    auto save = _c.cache.save(*userId, currentMaps(_c.workspaces.businesses()), false);
    co_await std::move(save);
    if (!alive) co_return false;
    _c.status.clearCloudSyncIssue();
    if (_s.restartListeners) _s.restartListeners();
    co_return true;
}

// Judges all businesses before changing one. If A matches the cloud but B holds a core that this
// device never sent, the result is false and A is not taken either. A business the cloud does not
// have also gives false.
QCoro::Task<bool> CloudCoreSync::resolveMatchingCloudRevision() {
    _resolveRepository.reset();
    if (_c.repository) _resolveRepository = _c.repository();
    FirestoreBusinessRepository* const repository = _resolveRepository.get();
    const std::optional<QString> userId = _c.session.signedInUserId();
    if (!repository || !userId) co_return false;
    const rt::LifetimeToken alive = _lifetime.token();
    try {
        // The businesses as they are now, and their map forms built on a
        // worker: every record of a large shop is turned into a map.
        const QList<BusinessWorkspace> compared = _c.workspaces.businesses();
        auto mapping = rt::offThread([businesses = cloud_differences::copiesForWorker(compared)] { return currentMaps(businesses); });
        QList<rt::Map> locals = co_await std::move(mapping);
        if (!alive) co_return false;
        QHash<QString, rt::Map> adopted;
        QHash<QString, qint64> rebased;
        for (const rt::Map& local : locals) {
            const QString id = local.value(QStringLiteral("id")).asText();
            auto businessRead = rt::withStallLimit(repository->loadBusiness(id, local), kCloudLimit, _c.clock,
                                                   repository->cloudProgress(), QStringLiteral("the cloud read"));
            const std::optional<rt::Map> cloud = co_await std::move(businessRead);
            if (!alive) co_return false;
            if (!cloud) co_return false;
            if (!workspace_merge::businessWorkspaceCoresMeaningfullyDiffer(local, *cloud)) {
                adopted.insert(id, *cloud);
            } else if (_unconfirmedCoreHashes.value(id).contains(
                           firestore_business_repository::normalizedBusinessCoreHash(*cloud))) {
                // This device's own earlier save reached the cloud after its
                // wait ran out; later edits here go on top of that revision.
                rebased.insert(id, revisionOf(*cloud));
            } else {
                co_return false;
            }
        }
        auto queueRead = _c.childOutbox.load();
        QList<offline::PendingBusinessChildMutation> queued = co_await std::move(queueRead);
        if (!alive || _c.session.signedInUserId() != userId) co_return false;

        // The cloud's copies are read and compared with the businesses on a
        // worker, and taken as changes: only what differs is put in place
        // and goes to the cache, beside its file.
        const quint32 accent = _s.defaultAccent ? _s.defaultAccent() : 0xFF2563EBu;
        auto comparing = rt::offThread([adoptedMaps = adopted.values(), queued = std::move(queued), accent,
                                        clock = &_c.clock, shown = cloud_differences::copiesForWorker(compared)]() mutable {
            // Queued changes are laid over the cloud's copies before the comparison; otherwise a
            // record still waiting to go up would look like a difference and be taken back.
            const QList<rt::Map> overlaid = workspace_merge::overlayChildChanges(std::move(adoptedMaps), queued);
            QList<std::pair<BusinessWorkspace, cloud_differences::Differences>> copies;
            copies.reserve(overlaid.size());
            for (const rt::Map& map : overlaid) {
                BusinessWorkspace cloud = BusinessWorkspace::fromMap(map, accent, *clock);
                cloud_differences::Differences found;
                for (const BusinessWorkspace& business : std::as_const(shown))
                    if (business.id == cloud.id) found = cloud_differences::between(business, cloud);
                copies.append({std::move(cloud), std::move(found)});
            }
            return copies;
        });
        auto copies = co_await std::move(comparing);
        if (!alive || _c.session.signedInUserId() != userId) co_return false;
        for (auto& copy : copies) {
            BusinessWorkspace& cloud = copy.first;
            cloud_differences::Differences& found = copy.second;
            // Looked up afresh, since a business may have gone while the worker ran.
            const BusinessWorkspace* shown = _c.workspaces.businessById(cloud.id);
            if (!shown) continue;
            // Edited meanwhile: compared again, with the lists as they are now.
            const auto before = std::find_if(compared.cbegin(), compared.cend(),
                                             [&](const BusinessWorkspace& b) { return b.id == cloud.id; });
            // The worker compared against the earlier copies. Its result holds only while the
            // lists are the same ones; otherwise the comparison is repeated here, with no await
            // before the edit that could make it outdated again.
            if (before == compared.cend() || !sameLists(*shown, *before)) found = cloud_differences::between(*shown, cloud);
            if (found.isEmpty()) continue;
            _c.workspaces.edit(cloud.id, cloud_differences::kindsOf(found), [&](BusinessWorkspace& business) {
                cloud_differences::take(business, cloud, found);
            });
        }
        // For example, a core sent on revision 4 timed out but was stored as 5, and the user
        // edited on: the business keeps its edits and now carries 5, so its next save builds on
        // what the cloud holds.
        for (auto it = rebased.cbegin(); it != rebased.cend(); ++it) {
            _c.workspaces.edit(it.key(), RecordKind::settings,
                               [&](BusinessWorkspace& business) { business.cloudRevision = it.value(); });
        }
        // What the cloud's copies left of the records that did not differ, let go on a worker.
        auto letGo = rt::letGoOffThread(std::pair{std::move(copies), std::move(locals)});
        co_await std::move(letGo);
        if (!alive) co_return false;
        // The cache is marked pending when a business was rebased, because its later edits are
        // still owed to the cloud; if all were simply taken, it is clean.
        auto rebasedCacheSave = saveWorkspacesToCache(_c.cache, _c.workspaces, *userId, !rebased.isEmpty());
        co_await std::move(rebasedCacheSave);
        if (!alive) co_return false;
        _paused = false;
        _c.status.clearCloudSyncIssue();
        if (_s.restartListeners) _s.restartListeners();
        // A rebased business still carries this device's later edits.
        if (!rebased.isEmpty()) _requestedAgain = true;
        co_return true;
    } catch (const std::exception& error) {
        // An error during the reads or the comparison counts as unresolved, so the calling run
        // goes on to report the conflict.
        rt::logFailure(QStringLiteral("reconcile the cloud workspace revision"), error);
        co_return false;
    }
}

}  // namespace quorvel_app::firebase
