#include "app/firebase/workspace_loader.h"

#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/workspace_merge.h"
#include "app/model/business_time.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/shell/home/session_state.h"
#include "app/shell/home/sync_status.h"
#include "app/shell/home/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/logger.h"

#include <QHash>

namespace stallwick_app {

namespace {

QList<rt::Map> mapsOf(const QList<BusinessWorkspace>& businesses) {
    QList<rt::Map> maps;
    maps.reserve(businesses.size());
    for (const BusinessWorkspace& business : businesses) maps.append(business.toMap());
    return maps;
}

rt::List listOf(const QList<rt::Map>& maps) {
    rt::List list;
    list.reserve(maps.size());
    for (const rt::Map& map : maps) list.append(map);
    return list;
}

QString idOf(const rt::Map& map) {
    const QString* id = map.value(QStringLiteral("id")).ifText();
    return id ? *id : QString();
}

qint64 wholeNumber(const rt::Value& value) {
    if (const auto* i = value.ifInt()) return *i;
    if (const auto* d = value.ifDouble()) return static_cast<qint64>(*d);
    return 0;
}

// Marks each saved workspace with its new revision and the time of the save.
void markSaved(QList<BusinessWorkspace>& workspaces, const QHash<QString, qint64>& revisions, const rt::DateTime& at) {
    for (BusinessWorkspace& workspace : workspaces) {
        workspace.cloudUpdatedAt = at;
        if (revisions.contains(workspace.id)) workspace.cloudRevision = revisions.value(workspace.id);
    }
}

}  // namespace

WorkspaceLoader::WorkspaceLoader(Dependencies dependencies, QObject* parent)
    : QObject(parent), _d(std::move(dependencies)) {}

void WorkspaceLoader::setLoading(bool loading) {
    if (_d.setLoadingWorkspace) _d.setLoadingWorkspace(loading);
}

QCoro::Task<> WorkspaceLoader::maybeRun(const std::function<QCoro::Task<>()>& step) {
    if (step) {
        auto awaited1 = step();
        co_await std::move(awaited1);
    }
}

BusinessWorkspace WorkspaceLoader::_newUserBusiness(const QString& ownerId, const QString& defaultName) const {
    const NewBusinessChoices choices = _d.newBusinessChoices ? _d.newBusinessChoices() : NewBusinessChoices{};
    BusinessWorkspace business;
    business.id = QStringLiteral("business-") + ownerId;
    business.name = defaultName.trimmed().isEmpty() ? QStringLiteral("My Business") : defaultName.trimmed();
    business.location = choices.country;
    business.timeZone = business_time::defaultBusinessTimeZoneForCountry(choices.country);
    business.currency = choices.currency;
    business.businessType = workspace_merge::legacyBusinessTypeLabel(choices.category, choices.salesModel,
                                                                     choices.serviceType);
    business.businessCategory = choices.category;
    const bool product = choices.category == u"product";
    const bool service = choices.category == u"service";
    business.salesModel = product ? choices.salesModel : QString();
    business.businessIndustry = product ? choices.industry : QString();
    business.serviceType = service ? choices.serviceType : QString();
    business.roleLabel = QStringLiteral("Owner");
    business.suppliers = {Supplier{QStringLiteral("sup-default"), QStringLiteral("Default Supplier"), QString()}};
    if (_d.defaultAccent) business.accentValue = _d.defaultAccent();
    return business;
}

quint32 WorkspaceLoader::_fallbackAccent() const { return _d.defaultAccent ? _d.defaultAccent() : kLightThemeAccent; }

QList<BusinessWorkspace> WorkspaceLoader::_deserializeBusinesses(const QList<rt::Map>& maps) const {
    const quint32 accent = _fallbackAccent();
    QList<BusinessWorkspace> workspaces;
    workspaces.reserve(maps.size());
    for (const rt::Map& map : maps) workspaces.append(BusinessWorkspace::fromMap(map, accent, _d.clock));
    return _inShownOrder(std::move(workspaces));
}

QList<BusinessWorkspace> WorkspaceLoader::_inShownOrder(QList<BusinessWorkspace> workspaces) const {
    QList<std::pair<qsizetype, BusinessWorkspace>> ordered;
    ordered.reserve(workspaces.size());
    const qsizetype shown = _d.workspaces.businesses().size();
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        const qsizetype position = _d.workspaces.indexOf(workspaces[i].id);
        ordered.append({position >= 0 ? position : shown + i, std::move(workspaces[i])});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<BusinessWorkspace> result;
    result.reserve(ordered.size());
    for (auto& [position, workspace] : ordered) result.append(std::move(workspace));
    return result;
}

void WorkspaceLoader::_applyLoadedBusinessWorkspaces(QList<BusinessWorkspace> workspaces) {
    if (workspaces.isEmpty()) return;
    _d.workspaces.setBusinesses(std::move(workspaces));
}

void WorkspaceLoader::applyCachedWorkspaces(const QString& userId, QList<BusinessWorkspace> cached) {
    QList<BusinessWorkspace> workspaces = _inShownOrder(std::move(cached));
    const bool setAside = std::any_of(workspaces.cbegin(), workspaces.cend(),
                                      [](const BusinessWorkspace& w) { return w.setAsideRecords > 0; });
    _applyLoadedBusinessWorkspaces(std::move(workspaces));
    if (setAside)
        rt::startDetached(_d.cache.setAside(userId), QStringLiteral("keep the workspace cache with unreadable records"));
}

QCoro::Task<> WorkspaceLoader::saveCache(const QString& userId, bool pending) {
    auto awaited2 = _d.cache.save(userId, mapsOf(_d.workspaces.businesses()), pending);
    co_await std::move(awaited2);
}

QCoro::Task<QHash<QString, qint64>> WorkspaceLoader::saveWhole(FirestoreBusinessRepository& repository,
                                                               QList<rt::Map> maps) {
    auto awaited3 = rt::withTimeout(repository.saveBusinesses(listOf(maps)), kCloudLimit, _d.clock,
                                       QStringLiteral("the cloud save"));
    co_return co_await std::move(awaited3);
}

QCoro::Task<bool> WorkspaceLoader::_loadWorkspaceForUser(StaffAccess access, QString defaultBusinessName,
                                                         bool preserveLoadedWorkspace) {
    const ui_kit::LifetimeToken alive = _lifetime.token();
    auto awaited4 = maybeRun(_d.stopListeners);
    co_await std::move(awaited4);
    if (!alive) co_return false;
    _d.saleOutbox.setUserId(access.userId);
    _d.inventoryOutbox.setUserId(access.userId);
    _d.childOutbox.setUserId(access.userId);
    _d.coreSync.setPaused(false);
    // The repository lives in members, not in coroutine locals: this
    // compiler releases some shared pointers of a coroutine frame twice. An
    // earlier load may still be waiting on the one it replaces, so that one
    // is kept too.
    if (_repository) _earlierRepositories.push_back(_repository);
    _repository.reset();
    if (_d.makeRepository) _repository = _d.makeRepository(access.ownerId);
    if (!preserveLoadedWorkspace) setLoading(true);

    BusinessWorkspace placeholder = _newUserBusiness(access.ownerId, defaultBusinessName);
    placeholder.roleLabel = access.role;
    _d.session.setAccess(access);
    if (!preserveLoadedWorkspace) {
        if (_d.resetSyncBookkeeping) _d.resetSyncBookkeeping();
        _d.workspaces.setBusinesses({placeholder});
        _d.workspaces.setActiveBusinessId(placeholder.id);
    }

    QCoro::Task<bool> load = _loadBusinessesFromCloud(access, defaultBusinessName, preserveLoadedWorkspace);
    const bool loaded = co_await std::move(load);
    if (!alive) co_return false;
    if (loaded && _d.session.signedInUserId() == access.userId) {
        if (access.isOwner) {
            auto awaited5 = maybeRun(_d.loadStaffMembers);
            co_await std::move(awaited5);
        }
        if (!alive) co_return false;
        auto awaited6 = maybeRun(_d.readQueues);
        co_await std::move(awaited6);
        if (!alive) co_return false;
        auto awaited7 = maybeRun(_d.startListeners);
        co_await std::move(awaited7);
        if (!alive) co_return false;
        if (_d.retryPendingWorkspaceSync) _d.retryPendingWorkspaceSync();
    }
    co_return loaded;
}

QCoro::Task<bool> WorkspaceLoader::_loadBusinessesFromCloud(StaffAccess access, QString defaultName,
                                                            bool preserveLoadedWorkspace) {
    const ui_kit::LifetimeToken alive = _lifetime.token();
    FirestoreBusinessRepository* const repository = _repository.get();
    const QString userId = access.userId;
    bool applied = false;
    // Whether this load may still replace what the page shows: not when the
    // user has changed the shown workspaces since (their edit would be lost).
    quint64 shownSerial = _d.localSaveSerial ? _d.localSaveSerial() : 0;
    const auto editedSinceShown = [&] { return _d.localSaveSerial && _d.localSaveSerial() != shownSerial; };
    const auto stillCurrent = [&] { return alive && _d.session.signedInUserId() == userId; };
    try {
        auto awaited8 = _d.cache.loadWorkspaces(userId, _fallbackAccent());
        std::optional<CachedWorkspaces> cached = co_await std::move(awaited8);
        if (!stillCurrent()) co_return applied;
        const bool keepShown = preserveLoadedWorkspace && _d.hasPendingLocalPersist && _d.hasPendingLocalPersist();
        // The cloud steps below compare and merge map forms; without the
        // cloud, the records are all there is to build.
        std::optional<CachedWorkspaceSnapshot> snapshot;
        if (cached && _d.canUseCloud() && repository)
            snapshot = CachedWorkspaceSnapshot{mapsOf(cached->businesses), cached->pendingSync, cached->updatedAt};
        if (cached && !cached->businesses.isEmpty() && !keepShown) {
            applyCachedWorkspaces(userId, std::move(cached->businesses));
            applied = true;
            shownSerial = _d.localSaveSerial ? _d.localSaveSerial() : 0;
        }
        cached.reset();
        if (!_d.canUseCloud() || !repository) {
            setLoading(false);
            co_return true;
        }

        QList<rt::Map> cloudMaps;
        if (access.isOwner) {
            std::optional<rt::List> cached;
            if (snapshot) cached = listOf(snapshot->businesses);
            auto awaited9 = rt::withTimeout(repository->loadBusinesses(cached), kCloudLimit, _d.clock,
                                                             QStringLiteral("the cloud load"));
            const rt::List loaded = co_await std::move(awaited9);
            for (const rt::Value& value : loaded)
                if (const rt::Map* map = value.ifMap()) cloudMaps.append(*map);
        } else {
            QHash<QString, rt::Map> cachedById;
            if (snapshot && !snapshot->pendingSync)
                for (const rt::Map& map : snapshot->businesses) cachedById.insert(idOf(map), map);
            for (const QString& businessId : access.businessIds) {
                std::optional<rt::Map> local;
                if (cachedById.contains(businessId)) local = cachedById.value(businessId);
                auto awaited10 = rt::withTimeout(
                    repository->loadBusiness(businessId, local), kCloudLimit, _d.clock, QStringLiteral("the cloud load"));
                const std::optional<rt::Map> map = co_await std::move(awaited10);
                if (map) cloudMaps.append(*map);
            }
        }
        if (!stillCurrent()) co_return applied;

        const bool pendingShown = _d.hasPendingLocalPersist && _d.hasPendingLocalPersist();
        if ((preserveLoadedWorkspace && pendingShown) || (applied && editedSinceShown())) {
            _d.syncStatus.reportCloudSyncIssue(cloud_sync_messages::kDeferredRefresh, true);
            setLoading(false);
            co_return true;
        }

        auto awaited11 = _d.childOutbox.load();
        const QList<PendingBusinessChildMutation> queued = co_await std::move(awaited11);
        if (!stillCurrent()) co_return applied;
        // Documents of the older form keep their lists inside the core; they
        // are rewritten whole so that every list gets its own documents.
        bool olderForm = false;
        for (const rt::Map& map : cloudMaps)
            if (wholeNumber(map.value(QStringLiteral("_schemaVersion"))) < 2) olderForm = true;
        cloudMaps = workspace_merge::overlayChildChanges(std::move(cloudMaps), queued);

        QList<rt::Map> result;
        if (!snapshot || !snapshot->pendingSync) {
            _d.coreSync.setPaused(false);
            result = cloudMaps;
        } else {
            const workspace_merge::SignInMerge merge = workspace_merge::mergeWithPendingCache(cloudMaps, snapshot->businesses);
            if (merge.conflict) {
                _d.coreSync.setPaused(true);
                _d.syncStatus.reportCloudSyncIssue(cloud_sync_messages::kSyncPaused, true);
                setLoading(false);
                co_return true;
            }
            _d.coreSync.setPaused(false);
            result = merge.merged;
            if (!merge.uploadIds.isEmpty()) {
                QList<rt::Map> uploads;
                for (const rt::Map& map : result)
                    if (merge.uploadIds.contains(idOf(map))) uploads.append(map);
                QHash<QString, qint64> revisions;
                bool wholeSave = false;
                try {
                    auto awaited12 = rt::withTimeout(repository->saveBusinessCores(listOf(uploads)), kCloudLimit,
                                                         _d.clock, QStringLiteral("the cloud save"));
                    revisions = co_await std::move(awaited12);
                } catch (const BusinessSaveException& failure) {
                    // A business of this owner that the cloud never saw (its
                    // first save failed) cannot take a core-only save: create it whole.
                    bool missingParent = false;
                    try {
                        if (failure.cause()) std::rethrow_exception(failure.cause());
                    } catch (const MissingBusinessParentException&) {
                        missingParent = true;
                    } catch (...) {
                    }
                    if (!missingParent || !access.isOwner) throw;
                    wholeSave = true;
                }
                if (wholeSave) {
                    auto awaited13 = saveWhole(*repository, uploads);
                    revisions = co_await std::move(awaited13);
                }
                if (!stillCurrent()) co_return applied;
                const QString at = rt::iso_date::format(snapshot->updatedAt);
                for (rt::Map& map : result) {
                    const QString id = idOf(map);
                    if (!merge.uploadIds.contains(id)) continue;
                    map.insert(QStringLiteral("_clientUpdatedAt"), at);
                    if (revisions.contains(id)) map.insert(QStringLiteral("_revision"), revisions.value(id));
                }
            }
            auto awaited14 = _d.cache.save(userId, result, false);
            co_await std::move(awaited14);
            if (!stillCurrent()) co_return applied;
        }
        _d.syncStatus.clearCloudSyncIssue();

        if (result.isEmpty()) {
            if (!access.isOwner) throw rt::StateError(QStringLiteral("The assigned business is no longer available."));
            if (snapshot && snapshot->pendingSync && !snapshot->businesses.isEmpty()) {
                QList<BusinessWorkspace> workspaces = _deserializeBusinesses(snapshot->businesses);
                auto awaited15 = saveWhole(*repository, mapsOf(workspaces));
                const QHash<QString, qint64> revisions = co_await std::move(awaited15);
                if (!stillCurrent()) co_return applied;
                markSaved(workspaces, revisions, _d.clock.nowUtc());
                _applyLoadedBusinessWorkspaces(std::move(workspaces));
                auto awaited16 = saveCache(userId, false);
                co_await std::move(awaited16);
            } else {
                // A new owner: the first business is safe on this device
                // before the cloud is asked to create it.
                _applyLoadedBusinessWorkspaces({_newUserBusiness(access.ownerId, defaultName)});
                auto awaited17 = saveCache(userId, true);
                co_await std::move(awaited17);
                if (!stillCurrent()) co_return applied;
                applied = true;
                const rt::DateTime now = _d.clock.nowUtc();
                QList<BusinessWorkspace> workspaces = _d.workspaces.businesses();
                auto awaited18 = saveWhole(*repository, mapsOf(workspaces));
                const QHash<QString, qint64> revisions = co_await std::move(awaited18);
                if (!stillCurrent()) co_return applied;
                const QString id = workspaces.first().id;
                _d.workspaces.edit(id, RecordKind::settings, [&](BusinessWorkspace& business) {
                    business.cloudUpdatedAt = now;
                    business.cloudRevision = revisions.value(id, 0);
                });
                auto awaited19 = saveCache(userId, false);
                co_await std::move(awaited19);
            }
        } else {
            QList<BusinessWorkspace> workspaces = _deserializeBusinesses(result);
            const bool raised = workspace_merge::upgradeWorkspaceVersionIfNeeded(workspaces);
            if (raised || olderForm) {
                auto awaited20 = saveWhole(*repository, mapsOf(workspaces));
                const QHash<QString, qint64> revisions = co_await std::move(awaited20);
                if (!stillCurrent()) co_return applied;
                markSaved(workspaces, revisions, _d.clock.nowUtc());
            }
            _applyLoadedBusinessWorkspaces(std::move(workspaces));
            applied = true;
            auto awaited21 = saveCache(userId, false);
            co_await std::move(awaited21);
        }
        if (!stillCurrent()) co_return applied;
        auto awaited22 = maybeRun(_d.refreshTodaySummary);
        co_await std::move(awaited22);
        if (!stillCurrent()) co_return applied;
        _d.syncStatus.clearCloudSyncIssue();
        setLoading(false);
        co_return true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!alive) co_return applied;
        _d.syncStatus.reportCloudSyncIssue(
            cloud_sync_messages::cloudSyncUserMessage(failure, _d.syncStatus.isOffline(),
                                                      cloud_sync_messages::kWorkingOffline),
            false);
        rt::logFailure(QStringLiteral("load business data from Firestore"), failure);
        setLoading(false);
        co_return applied;
    }
}

}  // namespace stallwick_app
