#include "platform/cloud_client/home_thread.h"

namespace cloud_client::detail {

std::shared_ptr<ListenRelay> ListenRelay::create() {
    std::shared_ptr<ListenRelay> relay(new ListenRelay);
    relay->_context = new QObject;
    return relay;
}

ListenRelay::~ListenRelay() {
    if (_context) _context->deleteLater();
}

void ListenRelay::setHandle(std::unique_ptr<ListenHandle> handle) {
    {
        std::lock_guard lock(_mutex);
        if (_active) {
            _handle = std::move(handle);
            return;
        }
    }
    // Cancelled before the delegate answered: end its listen at once.
    handle.reset();
}

void ListenRelay::setPayload(std::shared_ptr<void> payload) {
    std::lock_guard lock(_mutex);
    if (_active) _payload = std::move(payload);
}

void ListenRelay::post(std::function<void()> deliver) {
    std::lock_guard lock(_mutex);
    if (!_active || !_context) return;
    QMetaObject::invokeMethod(
        _context,
        [self = shared_from_this(), deliver = std::move(deliver)] {
            if (self->isActive()) deliver();
        },
        Qt::QueuedConnection);
}

void ListenRelay::cancel() {
    std::unique_ptr<ListenHandle> handle;
    std::shared_ptr<void> payload;
    QObject* context = nullptr;
    {
        std::lock_guard lock(_mutex);
        _active = false;
        handle = std::move(_handle);
        payload = std::move(_payload);
        context = std::exchange(_context, nullptr);
    }
    // Outside the lock: ending the delegate's listen may wait for a callback
    // that is about to post.
    handle.reset();
    // Later, not now: cancel() may run inside a delivery to this very object.
    if (context) context->deleteLater();
}

bool ListenRelay::isActive() const {
    std::lock_guard lock(_mutex);
    return _active;
}

}  // namespace cloud_client::detail
