#pragma once

// The sign-in-state and ID-token event streams of one cloud app. While the
// app listens, an SDK listener turns every change into the event
// {"user": the user's plain details list, or null} and hands it through the
// dispatcher to the platform thread, which sends it on the event channel.

#include "host/auth_bridge/platform_task_runner.h"
#include "platform/cloud_sdk/auth/auth.h"
#include "platform/engine/event_channel.h"

#include <memory>
#include <type_traits>

namespace auth_bridge {

// The event sink of one listen, shared with the events on their way to the
// platform thread; emptied when the app cancels, so a late event finds no
// sink. Read and cleared on the platform thread only.
struct ListenerEventSinkState {
    std::unique_ptr<engine::EventSink> sink;
};

// The event of the authentication object's current user (inside a listener
// callback: the user of that change).
engine::EncodableValue currentUserEvent(cloud_sdk::auth::Auth& auth);

// Posts `event` to the platform thread, where it goes out through the sink
// unless the listen has ended by then.
void postEvent(PlatformTaskRunner& runner, std::shared_ptr<ListenerEventSinkState> sinkState,
               engine::EncodableValue event);

class BridgeAuthStateListener final : public cloud_sdk::auth::AuthStateListener {
public:
    BridgeAuthStateListener(std::shared_ptr<PlatformTaskRunner> runner, std::shared_ptr<ListenerEventSinkState> sinkState)
        : runner(std::move(runner)), sinkState(std::move(sinkState)) {}
    // Detached before the members its callback uses go.
    ~BridgeAuthStateListener() override { detach(); }
    void onAuthStateChanged(cloud_sdk::auth::Auth* auth) override;

    const std::shared_ptr<PlatformTaskRunner> runner;
    const std::shared_ptr<ListenerEventSinkState> sinkState;
};

class BridgeIdTokenListener final : public cloud_sdk::auth::IdTokenListener {
public:
    BridgeIdTokenListener(std::shared_ptr<PlatformTaskRunner> runner, std::shared_ptr<ListenerEventSinkState> sinkState)
        : runner(std::move(runner)), sinkState(std::move(sinkState)) {}
    ~BridgeIdTokenListener() override { detach(); }
    void onIdTokenChanged(cloud_sdk::auth::Auth* auth) override;

    const std::shared_ptr<PlatformTaskRunner> runner;
    const std::shared_ptr<ListenerEventSinkState> sinkState;
};

// The producing side of one stream's event channel.
template <typename Listener>
class AuthStreamHandler final : public engine::StreamHandler {
public:
    AuthStreamHandler(cloud_sdk::auth::Auth* auth, std::shared_ptr<PlatformTaskRunner> runner)
        : _auth(auth), _runner(std::move(runner)) {}
    // A stream still listening when its handler goes (a later registration of
    // the same stream, or the messenger's end) stops listening.
    ~AuthStreamHandler() override { end(); }

    std::optional<engine::MethodError> onListen(const engine::EncodableValue&,
                                                std::unique_ptr<engine::EventSink> events) override {
        end();
        auto sinkState = std::make_shared<ListenerEventSinkState>();
        sinkState->sink = std::move(events);
        _listener = std::make_unique<Listener>(_runner, std::move(sinkState));
        // The SDK reports the current state to a new listener at once; that
        // first event, too, reaches the app through the dispatcher.
        add(_listener.get());
        return std::nullopt;
    }

    std::optional<engine::MethodError> onCancel(const engine::EncodableValue&) override {
        end();
        return std::nullopt;
    }

private:
    void add(Listener* listener) {
        if constexpr (std::is_same_v<Listener, BridgeAuthStateListener>)
            _auth->addAuthStateListener(listener);
        else
            _auth->addIdTokenListener(listener);
    }

    void end() {
        if (!_listener) return;
        // Removed from the SDK (detach also covers an authentication object
        // that has gone already), then events on their way find no sink.
        _listener->detach();
        _listener->sinkState->sink.reset();
        _listener.reset();
    }

    cloud_sdk::auth::Auth* _auth;
    std::shared_ptr<PlatformTaskRunner> _runner;
    std::unique_ptr<Listener> _listener;
};

using AuthStateStreamHandler = AuthStreamHandler<BridgeAuthStateListener>;
using IdTokenStreamHandler = AuthStreamHandler<BridgeIdTokenListener>;

}  // namespace auth_bridge
