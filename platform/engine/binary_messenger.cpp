#include "platform/engine/binary_messenger.h"

#include "platform/runtime/logger.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <atomic>

namespace engine {

namespace detail {

// Runs functions on the thread of its context object, posted from any thread,
// in the order posted, until it is closed. Closing happens under the same
// lock as posting, so nothing slips in while the context goes away, and the
// context takes its undelivered calls with it when it is deleted.
class Mailbox {
public:
    Mailbox() : _context(std::make_unique<QObject>()) {}

    bool post(std::function<void()> function) {
        QMutexLocker lock(&_mutex);
        if (!_context) return false;
        QMetaObject::invokeMethod(_context.get(), std::move(function), Qt::QueuedConnection);
        return true;
    }

    void close() {
        std::unique_ptr<QObject> context;
        {
            QMutexLocker lock(&_mutex);
            context = std::move(_context);
        }
        // Deleting it drops its pending calls; their captured reply handles
        // answer into mailboxes that may themselves be closed by now.
    }

    bool isClosed() const {
        QMutexLocker lock(&_mutex);
        return !_context;
    }

private:
    mutable QMutex _mutex;
    std::unique_ptr<QObject> _context;
};

class Endpoint final : public BinaryMessenger {
public:
    Endpoint() : _mailbox(std::make_shared<Mailbox>()) {}

    void connectTo(Endpoint* peer) {
        _peer = peer;
        _peerMailbox = peer->_mailbox;
    }

    void send(const QString& channel, const QByteArray& message, BinaryReplyCallback reply) override;
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override {
        if (handler) {
            _handlers.insert(channel, std::move(handler));
        } else {
            _handlers.remove(channel);
        }
    }

    void deliver(const QString& channel, const QByteArray& message, const ReplyHandle& reply) {
        auto it = _handlers.constFind(channel);
        if (it == _handlers.constEnd()) {
            reply.send(QByteArray());
            return;
        }
        // A copy: the handler may replace or remove itself.
        BinaryMessageHandler handler = it.value();
        try {
            handler(message, reply);
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("handle a message on channel \"%1\"").arg(channel), error);
        } catch (...) {
            rt::logFailure(QStringLiteral("handle a message on channel \"%1\"").arg(channel), std::current_exception());
        }
    }

    void clearHandlers() { _handlers.clear(); }
    Mailbox& mailbox() { return *_mailbox; }
    const std::shared_ptr<Mailbox>& sharedMailbox() const { return _mailbox; }

private:
    std::shared_ptr<Mailbox> _mailbox;
    Endpoint* _peer = nullptr;
    std::shared_ptr<Mailbox> _peerMailbox;
    QHash<QString, BinaryMessageHandler> _handlers;
};

}  // namespace detail

struct ReplyHandle::State {
    State(std::shared_ptr<detail::Mailbox> senderMailbox, BinaryReplyCallback callback)
        : mailbox(std::move(senderMailbox)), callback(std::move(callback)) {}
    ~State() { answer(QByteArray()); }

    // The first answer wins; it travels to the sender's thread.
    void answer(const QByteArray& reply) {
        if (answered.exchange(true)) return;
        BinaryReplyCallback target = std::move(callback);
        if (!target) return;
        mailbox->post([target = std::move(target), reply] { target(reply); });
    }

    std::shared_ptr<detail::Mailbox> mailbox;
    BinaryReplyCallback callback;
    std::atomic<bool> answered{false};
};

void ReplyHandle::send(const QByteArray& reply) const {
    if (_state) _state->answer(reply);
}

bool ReplyHandle::answered() const { return !_state || _state->answered.load(); }

void detail::Endpoint::send(const QString& channel, const QByteArray& message, BinaryReplyCallback reply) {
    ReplyHandle handle(std::make_shared<ReplyHandle::State>(_mailbox, std::move(reply)));
    Endpoint* peer = _peer;
    // When the other end has gone the call is dropped here, and the dropped
    // handle answers the sender with an empty reply.
    _peerMailbox->post([peer, channel, message, handle] { peer->deliver(channel, message, handle); });
}

MessengerPipe::MessengerPipe() : _host(std::make_unique<detail::Endpoint>()), _app(std::make_unique<detail::Endpoint>()) {
    _host->connectTo(_app.get());
    _app->connectTo(_host.get());
}

MessengerPipe::~MessengerPipe() { shutDown(); }

BinaryMessenger& MessengerPipe::hostEnd() { return *_host; }
BinaryMessenger& MessengerPipe::appEnd() { return *_app; }

void MessengerPipe::clearAppHandlers() { _app->clearHandlers(); }

void MessengerPipe::shutDown() {
    _app->mailbox().close();
    _host->mailbox().close();
    _app->clearHandlers();
    _host->clearHandlers();
}

bool MessengerPipe::isShutDown() const { return _host->mailbox().isClosed(); }

}  // namespace engine
