#pragma once

// Moves the document database's stream events from the cloud SDK's threads to
// the platform thread, where the app's event channels are served.

#include "platform/engine/encodable_value.h"
#include "platform/engine/event_channel.h"
#include "platform/windows/posted_queue.h"

#include <QString>
#include <QThread>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace firestore_bridge {

// The message that tells the task window to run its queue.
inline constexpr quint32 kFirestoreRunTasksMessage = 0xC673;

// The task window: tasks posted from any thread run on the platform thread in
// the order posted. Shared by everything that may post; the hidden window
// itself goes away on the platform thread with the last owner.
class FirestoreTaskRunner : public std::enable_shared_from_this<FirestoreTaskRunner> {
public:
    // Creates the task window; the calling thread becomes the platform thread.
    static std::shared_ptr<FirestoreTaskRunner> create();
    ~FirestoreTaskRunner();
    FirestoreTaskRunner(const FirestoreTaskRunner&) = delete;
    FirestoreTaskRunner& operator=(const FirestoreTaskRunner&) = delete;

    // On the platform thread the task runs before postTask returns; elsewhere
    // it is queued and one window message announces it. A task that can no
    // longer reach the window (it is gone) is dropped.
    void postTask(std::function<void()> task);
    // Runs what is queued now, in order; tasks posted meanwhile wait for their
    // own message.
    void drainTasks();
    bool onPlatformThread() const { return QThread::currentThread() == _platformThread; }

private:
    FirestoreTaskRunner();

    QThread* _platformThread;
    std::mutex _mutex;
    std::deque<std::function<void()>> _tasks;
    windows_services::MessageWindow* _window;
    windows_services::MessageWindow::Handle _handle;
};

// One listen of an event channel: its sink and whether the stream still runs.
// Shared between the channel's handler and every callback of the stream, so
// events that come after the end are dropped.
struct EventSinkState {
    EventSinkState(std::shared_ptr<FirestoreTaskRunner> runner, std::unique_ptr<engine::EventSink> sink)
        : runner(std::move(runner)), sink(std::move(sink)) {}

    const std::shared_ptr<FirestoreTaskRunner> runner;
    std::mutex mutex;
    // Set once: read without the lock to encode events.
    const std::unique_ptr<engine::EventSink> sink;
    bool active = true;

    // Ends the stream without a word to the app: its engine is going away.
    void silence();
};

// Deliver on the platform thread through the state's runner; nothing happens
// for a missing state (no listen yet) or a stream that has ended. sendEvent
// encodes the event on the calling thread first (engine::CodecError when it
// cannot be encoded).
void sendEvent(const std::shared_ptr<EventSinkState>& state, engine::EncodableValue value);
void sendError(const std::shared_ptr<EventSinkState>& state, QString code, QString message,
               engine::EncodableValue details, bool endOfStream);
void endStream(const std::shared_ptr<EventSinkState>& state);

}  // namespace firestore_bridge
