/*
 * Carries work from any thread to the thread that owns a MessageWindow, by way of Qt's event
 * queue. A task is appended to a shared deque and a kRunQueue message follows it; when event()
 * delivers that message, the window's procedure drains the deque. Handles and posters share
 * ownership of blocks that outlive the window, so a late post finds a null window and returns
 * false.
 */
#include "platform/windows/posted_queue.h"

#include <QCoreApplication>
#include <QThread>

#include <deque>

namespace windows_services {

namespace {

// One event type for every message window of the process.
QEvent::Type postedMessageType() {
    // The local static registers the type once, on first use, even when several threads get here
    // together.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(quint32 message, quintptr wParam, qintptr lParam)
        : QEvent(postedMessageType()), message(message), wParam(wParam), lParam(lParam) {}
    quint32 message;
    quintptr wParam;
    qintptr lParam;
};

constexpr quint32 kRunQueue = 1;

}  // namespace

bool isPlatformThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool MessageWindow::Handle::post(quint32 message, quintptr wParam, qintptr lParam) const {
    if (!_target) return false;
    // Held through postEvent, so the destructor cannot clear the window between the check and the
    // post.
    QMutexLocker lock(&_target->mutex);
    if (!_target->window) return false;
    QCoreApplication::postEvent(_target->window, new PostedMessageEvent(message, wParam, lParam));
    return true;
}

MessageWindow::MessageWindow(Procedure procedure, QObject* parent)
    : QObject(parent), _procedure(std::move(procedure)), _target(std::make_shared<Handle::Target>()) {
    _target->window = this;
}

MessageWindow::~MessageWindow() {
    // Under the lock, so no post lands between this and the removal of the
    // window's pending events by ~QObject.
    QMutexLocker lock(&_target->mutex);
    _target->window = nullptr;
}

bool MessageWindow::event(QEvent* event) {
    if (event->type() != postedMessageType()) return QObject::event(event);
    auto* posted = static_cast<PostedMessageEvent*>(event);
    if (_procedure) _procedure(posted->message, posted->wParam, posted->lParam);
    return true;
}

struct PostedTaskQueue::Shared {
    QMutex mutex;
    std::deque<std::function<void()>> tasks;
    MessageWindow::Handle window;

    bool post(std::function<void()> task) {
        {
            QMutexLocker lock(&mutex);
            tasks.push_back(std::move(task));
        }
        // Each task sends its own message. If one drain takes three tasks, the next two messages
        // find the deque empty and do nothing.
        if (window.post(kRunQueue)) return true;
        discard();
        return false;
    }

    // Drops what is queued; the tasks are destroyed outside the lock.
    void discard() {
        // A task's destructor may run code that posts again, which would deadlock if it ran under
        // this mutex.
        std::deque<std::function<void()>> dropped;
        QMutexLocker lock(&mutex);
        dropped.swap(tasks);
        lock.unlock();
    }

    // Runs what is queued now, in order; tasks posted meanwhile come next time.
    void drain() {
        std::deque<std::function<void()>> batch;
        {
            QMutexLocker lock(&mutex);
            batch.swap(tasks);
        }
        // The tasks run unlocked, so a task may itself post to this queue.
        for (auto& task : batch) {
            if (task) task();
        }
    }
};

PostedTaskQueue::PostedTaskQueue() : _shared(std::make_shared<Shared>()) {
    _window = std::make_unique<MessageWindow>(
        [weak = std::weak_ptr<Shared>(_shared)](quint32 message, quintptr, qintptr) {
            if (message != kRunQueue) return;
            if (auto shared = weak.lock()) shared->drain();
        });
    _shared->window = _window->handle();
}

PostedTaskQueue::~PostedTaskQueue() {
    // The window goes first so that new posts fail; in the other order a task could be queued
    // after the discard.
    _window.reset();
    _shared->discard();
}

bool PostedTaskQueue::post(std::function<void()> task) const { return _shared->post(std::move(task)); }

bool PostedTaskQueue::runOrPost(std::function<void()> task) const {
    if (!isPlatformThread()) return post(std::move(task));
    if (task) task();
    return true;
}

std::function<bool(std::function<void()>)> PostedTaskQueue::poster() const {
    return [shared = _shared](std::function<void()> task) { return shared->post(std::move(task)); };
}

}  // namespace windows_services
