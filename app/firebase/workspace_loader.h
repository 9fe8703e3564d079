#pragma once

// Loading a signed-in user's workspaces: the cache of this device first, so
// the user can work at once, then the cloud, merged with changes that never
// left this device. A conflict between offline changes and another
// terminal's pauses the cloud sync and overwrites neither side.

#include "app/accounts/staff_access.h"
#include "app/firebase/sync_context.h"
#include "app/model/business_workspace.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel_app::offline {
class BusinessChildOutbox;
class InventoryCommandOutbox;
class SaleOutbox;
class WorkspaceCache;
struct CachedWorkspaceSnapshot;
struct LocalSaleSubmission;
}  // namespace quorvel_app::offline
namespace quorvel_app {
class SessionState;
class SyncStatus;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::firebase {

class FirestoreBusinessRepository;

class CloudCoreSync;

// The business settings form's choices a new owner's first business takes.
struct NewBusinessChoices {
    QString country;   // country name
    QString currency;  // currency option text "<code> - <name>"
    QString category = QStringLiteral("product");
    QString salesModel;
    QString industry;
    QString serviceType;
};

class WorkspaceLoader : public QObject {
    Q_OBJECT
public:
    // How long the load waits for an answer of the cloud: a large shop's
    // download takes as long as it takes while the cloud keeps answering.
    static constexpr std::chrono::seconds kCloudLimit{20};

    // What the loader asks of the rest of the home page beside what the sync
    // operations share.
    class Host {
    public:
        virtual ~Host() = default;
        // The repository of the signed-in owner (the previous one goes); null without a cloud.
        virtual std::shared_ptr<FirestoreBusinessRepository> makeRepository(const QString& ownerId) = 0;
        // Counts the local saves started; an edit during a load shows as a new count.
        virtual quint64 localSaveSerial() const = 0;
        virtual void setLoadingWorkspace(bool loading) = 0;
        // The settings a new owner's first business takes, and its accent.
        virtual NewBusinessChoices newBusinessChoices() const = 0;
        virtual quint32 defaultAccent() const = 0;
        // The live listeners stop before a load and start after it.
        virtual QCoro::Task<> stopListeners() = 0;
        virtual QCoro::Task<> startListeners() = 0;
        // Has the user's queues read, so the counts shown are the user's.
        virtual QCoro::Task<> readQueues() = 0;
        virtual QCoro::Task<> refreshTodaySummary() = 0;
        // Reads the owner's staff list.
        virtual QCoro::Task<> loadStaffMembers() = 0;
        virtual void retryPendingWorkspaceSync() = 0;
        // Forgets what the sync followed for the previous user or business.
        virtual void resetSyncBookkeeping() = 0;
    };

    // `coreSync` and `host` outlive the loader.
    WorkspaceLoader(SyncContext context, CloudCoreSync& coreSync, Host& host, QObject* parent = nullptr);

    // Loads the user's workspaces; true when one is usable (from this device or the cloud, or newly made).
    QCoro::Task<bool> loadWorkspaceForUser(accounts::StaffAccess access, QString defaultBusinessName,
                                           bool preserveLoadedWorkspace = false);

    // The first business of a new owner.
    BusinessWorkspace newUserBusiness(const QString& ownerId, const QString& defaultName) const;
    // Workspaces from maps, in the order of the ids now shown, new ids after them.
    QList<BusinessWorkspace> deserializeBusinesses(const QList<rt::Map>& maps) const;
    // The same for workspaces already read.
    QList<BusinessWorkspace> inShownOrder(QList<BusinessWorkspace> workspaces) const;
    QStringList shownIds() const;
    // The accent that products read from the cache take.
    quint32 fallbackAccent() const;
    // Installs workspaces (nothing for an empty list).
    void applyLoadedBusinessWorkspaces(QList<BusinessWorkspace> workspaces);
    // Installs the workspaces of `userId`'s cache; when a record in them could
    // not be read, the cache file is also kept aside, so the next save cannot lose it.
    // Sales of the queue the cache lacks are then put back (queued_sales).
    void applyCachedWorkspaces(const QString& userId, QList<BusinessWorkspace> cached);

private:
    QCoro::Task<bool> _loadBusinessesFromCloud(accounts::StaffAccess access, QString defaultName, bool preserveLoadedWorkspace);
    // The steps of the cloud load. Each leaves off quietly once the load is
    // no longer current; failures propagate to the load.
    // The businesses the cloud holds for `access`: an owner's at once, a
    // staff member's one by one; each read against the cached copy (`cached`
    // may be null).
    QCoro::Task<QList<rt::Map>> _fetchCloudBusinesses(FirestoreBusinessRepository& repository, accounts::StaffAccess access,
                                                      const offline::CachedWorkspaceSnapshot* cached);
    // The cloud's businesses merged with a cache that holds unsent work, the
    // cores the cloud lacks saved to it, the merge cached; none on a conflict
    // (sync paused and said so).
    QCoro::Task<std::optional<QList<rt::Map>>> _mergeWithPendingCache(FirestoreBusinessRepository& repository,
                                                                      accounts::StaffAccess access, QList<rt::Map> cloudMaps,
                                                                      const offline::CachedWorkspaceSnapshot& cached);
    // Saves the cores of merged businesses the cloud lacks; their revisions.
    QCoro::Task<QHash<QString, qint64>> _saveMergedCores(FirestoreBusinessRepository& repository, bool isOwner,
                                                         QList<rt::Map> uploads);
    // An owner the cloud holds no business for: the cached ones go up whole,
    // else a first business is made. `applied` turns true once it is shown for good.
    QCoro::Task<> _startOwnerWithoutCloudBusinesses(FirestoreBusinessRepository& repository, accounts::StaffAccess access,
                                                    QString defaultName, const offline::CachedWorkspaceSnapshot* cached,
                                                    bool& applied);
    // Installs the cloud's businesses, saving them whole first when their form was raised.
    QCoro::Task<> _applyCloudBusinesses(FirestoreBusinessRepository& repository, QString userId, QList<rt::Map> maps,
                                        bool olderForm, bool& applied);
    // Brings the shown businesses (the same ids in the same order as
    // `cloud`) to the cloud's copies by the records that differ, each noted
    // for the saves; whether any did. None once the load is no longer current.
    QCoro::Task<std::optional<bool>> _takeCloudDifferences(QString userId, QList<BusinessWorkspace> cloud);
    bool _stillCurrent(const rt::LifetimeToken& alive, const QString& userId) const;
    QCoro::Task<QHash<QString, qint64>> saveWhole(FirestoreBusinessRepository& repository,
                                                  QList<BusinessWorkspace> workspaces);
    QCoro::Task<> saveCache(const QString& userId, bool pending);
    // The sale queue's entries; none (and a debug line) when it cannot be read.
    QCoro::Task<std::optional<QList<offline::LocalSaleSubmission>>> _queuedSales();
    // Puts the queued sales the installed cache lacks back into the workspaces, and saves.
    QCoro::Task<> _restoreQueuedSales(QString userId);
    SyncContext _c;
    CloudCoreSync& _coreSync;
    Host& _host;
    // The repository of the load in progress.
    std::shared_ptr<FirestoreBusinessRepository> _repository;
    std::vector<std::shared_ptr<FirestoreBusinessRepository>> _earlierRepositories;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
