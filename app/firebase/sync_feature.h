#pragma once

// The sync feature: what keeps this computer's workspaces and the cloud in
// step. The retry cycle's cloud steps, durable child saves, the live
// listeners, older pages, the core sync of business documents and the
// loading of a signed-in user's workspaces. The home state makes one and
// runs it from its life cycle (sign-in, timers, connectivity).

#include "app/firebase/sync_context.h"
#include "app/firebase/workspace_loader.h"
#include "app/state/shared_services.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quorvel_app::offline {
class BusinessChildOutbox;
class InventoryCommandOutbox;
class SaleOutbox;
class WorkspaceCache;
}  // namespace quorvel_app::offline

namespace quorvel_app::firebase {

class AnswerListens;
class AnswerMerge;
class ChildChangeSync;
class CloudCoreSync;
class OlderPages;
class RecordListeners;
class SharedListeners;
class SpaRowsMerger;
class SyncRetry;

class SyncFeature final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        offline::WorkspaceCache& cache;
        offline::BusinessChildOutbox& childOutbox;
        offline::SaleOutbox& saleOutbox;
        offline::InventoryCommandOutbox& inventoryOutbox;
        // A workspace load runs now (it sets it while it runs).
        std::function<bool()> isLoadingWorkspace;
        std::function<void(bool loading)> setLoadingWorkspace;
        // The count of local saves so far: a cloud answer older than the
        // last local save is not applied over it.
        std::function<quint64()> localSaveSerial;
        // The active workspace is a spa business.
        std::function<bool()> isSpaBusiness;
        // A new business repository for the owner, used by every cloud step from then on.
        std::function<std::shared_ptr<FirestoreBusinessRepository>(const QString& ownerId)> makeRepository;
        // The settings a new owner's first business takes.
        std::function<NewBusinessChoices()> newBusinessChoices;
        // Reads the owner's staff list after a load.
        std::function<QCoro::Task<>()> loadStaffMembers;
        // The spa's merge of the spa rows other terminals write.
        const SpaRowsMerger& spaRows;
        // Whether the cloud has the session's user signed in: an offline
        // session has not until its password is given again online.
        std::function<bool()> signedInToCloud;
    };

    SyncFeature(SharedServices services, Setup setup, QObject* parent = nullptr);
    ~SyncFeature() override;

    ChildChangeSync& childChanges() { return *_childChanges; }
    SyncRetry& retry() { return *_retry; }
    SharedListeners& listeners() { return *_listeners; }
    RecordListeners& recordListeners() { return *_records; }
    OlderPages& olderPages() { return *_olderPages; }
    CloudCoreSync& coreSync() { return *_coreSync; }
    WorkspaceLoader& loader() { return *_loader; }
    AnswerMerge& answers() { return *_answerMerge; }

    // Restarts the live listeners, and those of the cloud's answers on what
    // waits, when someone is signed in (back online, a conflict settled).
    void restartListeners();
    // Every listen stops (a sign-out, the end).
    void stopListeners();
    // Forgets what the sync followed for the previous user or business.
    void resetBookkeeping();

private:
    class LoaderHost;
    SyncContext context(const Setup& setup);

    SharedServices _services;
    std::unique_ptr<ChildChangeSync> _childChanges;
    std::unique_ptr<SyncRetry> _retry;
    std::unique_ptr<SharedListeners> _listeners;
    std::unique_ptr<RecordListeners> _records;
    std::unique_ptr<AnswerListens> _answerListens;
    std::unique_ptr<AnswerMerge> _answerMerge;
    std::unique_ptr<OlderPages> _olderPages;
    std::unique_ptr<CloudCoreSync> _coreSync;
    std::unique_ptr<LoaderHost> _loaderHost;
    std::unique_ptr<WorkspaceLoader> _loader;
};

}  // namespace quorvel_app::firebase
