#pragma once

// The cloud half of local-first saving: after a local save, the business core
// documents go to the cloud, one sync at a time, with every request made
// during a run collapsed into one more run. A revision conflict that the
// cloud copy explains (the same core, or this device's own save that landed
// after its wait ran out) is settled without asking anyone.

#include "app/firebase/sync_context.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel_app::offline {
class BusinessChildOutbox;
class WorkspaceCache;
}  // namespace quorvel_app::offline
namespace quorvel_app {
class SessionState;
class SyncStatus;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::firebase {

class FirestoreBusinessRepository;

class CloudCoreSync : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kCloudLimit{20};

    // What the core sync has of its own beside what the sync operations share.
    struct Setup {
        // Counts the local saves started; a change during a sync shows as a new count.
        std::function<quint64()> localSaveSerial;
        // Restarts the live listeners after the workspaces were replaced; may be empty.
        std::function<void()> restartListeners;
        // The accent of a workspace read without one.
        std::function<quint32()> defaultAccent;
    };

    CloudCoreSync(SyncContext context, Setup setup, QObject* parent = nullptr);

    // Requests a sync; returns at once. Ignored while paused, signed out or
    // without a usable cloud.
    void queueBusinessCloudSync();
    // One sync of every workspace's core.
    QCoro::Task<> syncBusinessesToCloud();
    // Settles a revision conflict from the cloud copies; false when it could
    // not (a real conflict), with nothing changed.
    QCoro::Task<bool> resolveMatchingCloudRevision();

    // "Use the cloud copy" of a conflict: every workspace is replaced by the
    // cloud's, with the record changes still queued here laid over it and the
    // sales not yet confirmed kept; the sync is no longer paused. The core
    // changes of this device are dropped. False, with nothing changed, when
    // the cloud cannot be read (the error is passed on) or the user changed.
    QCoro::Task<bool> useCloudCopy();

    bool isRunning() const { return _running; }
    bool isIdle() const { return !_running && !_requestedAgain; }
    // Completes once no sync runs and none is requested (logout waits for it).
    QCoro::Task<> waitUntilIdle();

    // Set by the sign-in merge when offline and cloud changes conflict.
    bool isPaused() const { return _paused; }
    void setPaused(bool paused) { _paused = paused; }

signals:
    void becameIdle();

private:
    void applyRevisions(const QHash<QString, qint64>& revisions, const rt::DateTime& syncTime);
    void finish();

    SyncContext _c;
    Setup _s;
    bool _running = false;
    bool _requestedAgain = false;
    bool _paused = false;
    // The core hashes sent per business since its last confirmed save: a
    // cloud copy with one of these cores is this device's own save, landed
    // after its wait ran out.
    QHash<QString, QSet<QString>> _unconfirmedCoreHashes;
    std::shared_ptr<FirestoreBusinessRepository> _syncRepository;
    std::shared_ptr<FirestoreBusinessRepository> _resolveRepository;
    std::shared_ptr<FirestoreBusinessRepository> _copyRepository;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
