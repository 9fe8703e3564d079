#pragma once

#include "app/state/workspace_persistence.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/async.h"
#include "platform/runtime/clock.h"

#include <QObject>

#include <functional>

namespace quorvel_app::offline {
class BusinessChildOutbox;
class WorkspaceCache;
}  // namespace quorvel_app::offline

namespace quorvel_app {
class Notifier;
}

namespace quorvel_app {

namespace firebase { class ChildChangeSync; }
class SessionState;
class SyncStatus;
class WorkspacesState;

// The saves of this device: the workspace cache of the signed-in user and
// the child-change queue. The cloud side (core sync, queue replay) follows
// `savedForCloud` and takes the durable child saves. A save still being
// written when its owner goes completes on disk, but reports nothing and
// touches nothing of the owner: it ends its callers with rt::StateError.
class LocalWorkspacePersistence final : public QObject, public WorkspacePersistence {
    Q_OBJECT
public:
    static inline const QString kSaveFailed =
        QStringLiteral("This change could not be saved yet. Keep the app open while sync retries.");
    static inline const QString kChildSaveFailed =
        QStringLiteral("This change could not be saved on this device. Please try again.");
    static inline const QString kLocalBackupFailed =
        QStringLiteral("Local backup failed. The change will be retried before cloud sync.");

    struct Dependencies {
        WorkspacesState& workspaces;
        SessionState& session;
        SyncStatus& syncStatus;
        offline::WorkspaceCache& cache;
        offline::BusinessChildOutbox& childOutbox;
        quorvel_app::Notifier& notifier;
        rt::Clock& clock;
        // While true (a workspace is being loaded) no save runs.
        std::function<bool()> isLoadingWorkspace;
        // The durable child saves (queue replay, refusals); while there are
        // none, a child save is only saved here and queued.
        std::function<firebase::ChildChangeSync*()> childChangeSync;
    };

    explicit LocalWorkspacePersistence(Dependencies dependencies);

    QCoro::Task<bool> persistBusinessesOrNotify() override;
    QCoro::Task<bool> persistBusinessesAndWait() override;
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record,
                                                   bool deleteRecord = false) override;
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString businessId, QString field, rt::List records,
                                                      bool deletion) override;

    // One local save of every workspace; false when nothing was written.
    QCoro::Task<bool> persistBusinessesLocally();

    // How many local saves have started; a change during a cloud sync or a
    // load shows as a new count.
    quint64 localSaveSerial() const { return _localSaveSerial; }

signals:
    // A local save that asked for the cloud succeeded.
    void savedForCloud();

private:
    firebase::ChildChangeSync* childChanges() const { return _d.childChangeSync ? _d.childChangeSync() : nullptr; }
    // The durable child save: saved here, queued, replayed, refusals reported.
    QCoro::Task<bool> persistDurably(firebase::ChildChangeSync& children, QString businessId, QString field, rt::List records,
                                     bool deletion);

    Dependencies _d;
    quint64 _localSaveSerial = 0;
    int _savesInFlight = 0;

    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app
