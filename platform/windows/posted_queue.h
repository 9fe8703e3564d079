#pragma once

#include <QEvent>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>

namespace windows_services {

// Whether the caller runs on the platform thread (the Qt GUI thread).
bool isPlatformThread();

// A hidden message window: numbered messages posted from any thread reach its
// procedure on the platform thread, in the order posted. Posting through the
// handle after the window is gone fails, as posting to a destroyed window does.
class MessageWindow : public QObject {
public:
    using Procedure = std::function<void(quint32 message, quintptr wParam, qintptr lParam)>;

    // What other threads hold to post to the window.
    class Handle {
    public:
        Handle() = default;
        // False when the window no longer exists.
        bool post(quint32 message, quintptr wParam = 0, qintptr lParam = 0) const;

    private:
        friend class MessageWindow;
        struct Target {
            QMutex mutex;
            MessageWindow* window = nullptr;
        };
        explicit Handle(std::shared_ptr<Target> target) : _target(std::move(target)) {}
        std::shared_ptr<Target> _target;
    };

    // Create on the platform thread.
    explicit MessageWindow(Procedure procedure, QObject* parent = nullptr);
    ~MessageWindow() override;

    Handle handle() const { return Handle(_target); }

protected:
    bool event(QEvent* event) override;

private:
    Procedure _procedure;
    std::shared_ptr<Handle::Target> _target;
};

// Work posted from any thread runs on the platform thread in the order posted,
// until the queue is destroyed; what is still queued then is dropped.
class PostedTaskQueue {
public:
    PostedTaskQueue();
    ~PostedTaskQueue();
    PostedTaskQueue(const PostedTaskQueue&) = delete;
    PostedTaskQueue& operator=(const PostedTaskQueue&) = delete;

    // Appends `task`; false when the queue is gone. Safe from any thread.
    bool post(std::function<void()> task) const;
    // Runs `task` at once on the platform thread, otherwise posts it.
    bool runOrPost(std::function<void()> task) const;

    // A poster that other threads may keep beyond the queue's life.
    std::function<bool(std::function<void()>)> poster() const;

private:
    struct Shared;
    std::shared_ptr<Shared> _shared;
    std::unique_ptr<MessageWindow> _window;
};

}  // namespace windows_services
