/*
 * Pairs each SDK callback with one posted task: the user is turned into a finished event inside
 * the callback, and the platform thread only sends it.
 */
#include "host/auth_bridge/auth_stream_handlers.h"

#include "host/auth_bridge/auth_conversions.h"

namespace auth_bridge {

engine::EncodableValue currentUserEvent(cloud_sdk::auth::Auth& auth) {
    const cloud_sdk::auth::User user = auth.currentUser();
    engine::EncodableMap event;
    event.insert(engine::EncodableValue("user"), user.isValid()
                                                      ? engine::EncodableValue(userDetailsToMessage(user).toPlainList())
                                                      : engine::EncodableValue());
    return engine::EncodableValue(std::move(event));
}

void postEvent(PlatformTaskRunner& runner, std::shared_ptr<ListenerEventSinkState> sinkState,
               engine::EncodableValue event) {
    // The task holds its own share of the sink state, so the state outlives a listener destroyed
    // in the meantime. The sink is tested when the task runs, since a cancel may come between
    // posting and running.
    runner.postTask([sinkState = std::move(sinkState), event = std::move(event)] {
        if (sinkState->sink) sinkState->sink->success(event);
    });
}

void BridgeAuthStateListener::onAuthStateChanged(cloud_sdk::auth::Auth* auth) {
    postEvent(*runner, sinkState, currentUserEvent(*auth));
}

void BridgeIdTokenListener::onIdTokenChanged(cloud_sdk::auth::Auth* auth) {
    postEvent(*runner, sinkState, currentUserEvent(*auth));
}

}  // namespace auth_bridge
