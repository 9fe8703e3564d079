#pragma once

#include "platform/connectivity/connectivity_types.h"
#include "platform/engine/binary_messenger.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>

namespace connectivity {

// A running subscription to connectivity changes; dropping it (or cancel())
// stops the callbacks.
class ConnectivitySubscription {
public:
    ConnectivitySubscription() = default;
    explicit ConnectivitySubscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    ConnectivitySubscription(ConnectivitySubscription&& other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    ConnectivitySubscription& operator=(ConnectivitySubscription&& other) noexcept {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    ~ConnectivitySubscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(_cancel, {})) c();
    }
    bool isActive() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

// What the app uses of the connectivity monitor.
class ConnectivityService {
public:
    using ChangeCallback = std::function<void(const QList<ConnectivityResult>& results)>;

    virtual ~ConnectivityService() = default;
    // The current connection kinds (see isOffline).
    virtual QCoro::Task<QList<ConnectivityResult>> checkConnectivity() = 0;
    // Calls `onChange` on the app's thread at every change of the kinds.
    [[nodiscard]] virtual ConnectivitySubscription onConnectivityChanged(ChangeCallback onChange) = 0;
};

// The connectivity monitor over an engine's messenger. One subscription at a
// time per engine: a new one replaces the previous listen.
class ConnectivityClient final : public ConnectivityService {
public:
    explicit ConnectivityClient(engine::BinaryMessenger& messenger) : _messenger(&messenger) {}

    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override;
    ConnectivitySubscription onConnectivityChanged(ChangeCallback onChange) override;

private:
    engine::BinaryMessenger* _messenger;
};

}  // namespace connectivity
