#include "platform/engine/binary_messenger.h"

#include "platform/runtime/logger.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <vector>

namespace engine {

namespace detail {

// A reply callback waiting to run on its sender's thread. It runs once: with
// the answer when that is delivered, or with no data when the sender's end
// shuts down first.
class PendingReply {
public:
    explicit PendingReply(BinaryReplyCallback callback) : _callback(std::move(callback)) {}

    // The callback, for whoever comes first; empty for everyone after.
    BinaryReplyCallback take() {
        QMutexLocker lock(&_mutex);
        return std::exchange(_callback, {});
    }

private:
    QMutex _mutex;
    BinaryReplyCallback _callback;
};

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

    // Remembers a reply this end waits for, so that close() can answer it.
    // False once closed: nothing will be delivered here any more.
    bool expect(const std::shared_ptr<PendingReply>& reply) {
        QMutexLocker lock(&_mutex);
        if (!_context) return false;
        if (_waiting.size() >= _pruneAt) {
            std::erase_if(_waiting, [](const std::weak_ptr<PendingReply>& entry) { return entry.expired(); });
            _pruneAt = std::max<std::size_t>(kMinimumPruneSize, 2 * _waiting.size());
        }
        _waiting.push_back(reply);
        return true;
    }

    // Stops delivery, then answers every reply this end still waits for with
    // no data, on the calling thread (the mailbox's own), so that everyone
    // awaiting an answer resumes exactly once instead of waiting forever.
    void close() {
        std::unique_ptr<QObject> context;
        std::vector<std::shared_ptr<PendingReply>> waiting;
        {
            QMutexLocker lock(&_mutex);
            context = std::move(_context);
            // Held strongly before the context goes: an undelivered answer
            // may own the last reference to its pending reply.
            for (const auto& entry : _waiting) {
                if (auto pending = entry.lock()) waiting.push_back(std::move(pending));
            }
            _waiting.clear();
        }
        // Deleting it drops its pending calls; their captured reply handles
        // answer into mailboxes that may themselves be closed by now.
        context.reset();
        for (const auto& pending : waiting) {
            BinaryReplyCallback callback = pending->take();
            if (!callback) continue;
            try {
                callback(QByteArray());
            } catch (...) {
                rt::logFailure(QStringLiteral("answer a call at shutdown"), std::current_exception());
            }
        }
    }

    bool isClosed() const {
        QMutexLocker lock(&_mutex);
        return !_context;
    }

private:
    static constexpr std::size_t kMinimumPruneSize = 64;

    mutable QMutex _mutex;
    std::unique_ptr<QObject> _context;
    std::vector<std::weak_ptr<PendingReply>> _waiting;
    std::size_t _pruneAt = kMinimumPruneSize;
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
    State(std::shared_ptr<detail::Mailbox> senderMailbox, std::shared_ptr<detail::PendingReply> pending)
        : mailbox(std::move(senderMailbox)), pending(std::move(pending)) {}
    ~State() { answer(QByteArray()); }

    // The first answer wins; it travels to the sender's thread. When the
    // sender's end has closed, its shutdown answers instead.
    void answer(const QByteArray& reply) {
        if (answered.exchange(true)) return;
        std::shared_ptr<detail::PendingReply> target = std::move(pending);
        if (!target) return;
        mailbox->post([target = std::move(target), reply] {
            if (BinaryReplyCallback callback = target->take()) callback(reply);
        });
    }

    std::shared_ptr<detail::Mailbox> mailbox;
    std::shared_ptr<detail::PendingReply> pending;
    std::atomic<bool> answered{false};
};

void ReplyHandle::send(const QByteArray& reply) const {
    if (_state) _state->answer(reply);
}

bool ReplyHandle::answered() const { return !_state || _state->answered.load(); }

void detail::Endpoint::send(const QString& channel, const QByteArray& message, BinaryReplyCallback reply) {
    std::shared_ptr<PendingReply> pending;
    if (reply) {
        pending = std::make_shared<PendingReply>(std::move(reply));
        if (!_mailbox->expect(pending)) {
            // This end has shut down: the message goes nowhere, and its
            // sender hears so at once rather than never.
            if (BinaryReplyCallback callback = pending->take()) callback(QByteArray());
            return;
        }
    }
    ReplyHandle handle(std::make_shared<ReplyHandle::State>(_mailbox, std::move(pending)));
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
