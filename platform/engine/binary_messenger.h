#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace engine {

namespace detail {
class Mailbox;
class Endpoint;
}  // namespace detail

// Receives the answer to a sent message on the sender's thread. An empty
// answer means "no data": no handler, a handler that gave none, or a channel
// whose other end has gone.
using BinaryReplyCallback = std::function<void(const QByteArray& reply)>;

// The answer handle that a message handler gets with each message.
//
// Call it once, from any thread; later calls are ignored. The answer always
// reaches the sender on the sender's own thread. A handle that is dropped
// unanswered answers with an empty reply, and a sender whose end shuts down
// first gets an empty reply at that shutdown, so every sender hears back
// exactly once.
class ReplyHandle {
public:
    ReplyHandle() = default;
    void operator()(const QByteArray& reply) const { send(reply); }
    void send(const QByteArray& reply) const;
    bool answered() const;

private:
    friend class detail::Endpoint;
    struct State;
    explicit ReplyHandle(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

using BinaryMessageHandler = std::function<void(const QByteArray& message, ReplyHandle reply)>;

// One end of an engine's named channels.
//
// send() may be called from any thread; the message reaches the handler of
// its channel on the other end asynchronously, on that end's thread, in the
// order sent. Handlers are set on the end's own thread: one per channel,
// a new one replaces the old, an empty one removes it.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    virtual void send(const QString& channel, const QByteArray& message, BinaryReplyCallback reply = {}) = 0;
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;
};

// The two ends of one engine's channels: the host's end (given to plugins)
// and the app's end (given to the app library). Both ends live on the thread
// that creates the pipe, the Qt GUI thread.
class MessengerPipe {
public:
    MessengerPipe();
    ~MessengerPipe();
    MessengerPipe(const MessengerPipe&) = delete;
    MessengerPipe& operator=(const MessengerPipe&) = delete;

    BinaryMessenger& hostEnd();
    BinaryMessenger& appEnd();

    // Removes every handler of the app's end (after the app has shut down,
    // its handlers must not run again).
    void clearAppHandlers();
    // Stops both ends: nothing more is delivered, and every call still
    // waiting for its answer gets an empty reply now, on this thread (the
    // ends' own). The destructor does this too.
    void shutDown();
    bool isShutDown() const;

private:
    std::unique_ptr<detail::Endpoint> _host;
    std::unique_ptr<detail::Endpoint> _app;
};

}  // namespace engine
