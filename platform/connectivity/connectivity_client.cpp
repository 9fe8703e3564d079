/*
 * Asks for the current connection kinds over the method channel and follows their changes over the
 * event channel, with one decoder, resultsFromEncodable, for both, so that a malformed answer
 * fails its caller while a malformed event is only logged.
 */
#include "platform/connectivity/connectivity_client.h"

#include "platform/engine/event_channel.h"
#include "platform/engine/method_channel.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace connectivity {

QCoro::Task<QList<ConnectivityResult>> ConnectivityClient::checkConnectivity() {
    auto asking = engine::MethodChannel(*_messenger, QString::fromLatin1(kConnectivityChannel))
                      .call(QStringLiteral("check"));
    const engine::EncodableValue value = co_await std::move(asking);
    auto results = resultsFromEncodable(value);
    // Thrown into the awaiting coroutine, so unreadable data is never mistaken for an offline
    // answer.
    if (!results) throw rt::FormatException(QStringLiteral("The connectivity monitor sent unreadable kinds"));
    co_return std::move(*results);
}

ConnectivitySubscription ConnectivityClient::onConnectivityChanged(ChangeCallback onChange) {
    engine::EventCallbacks callbacks;
    callbacks.onEvent = [onChange = std::move(onChange)](const engine::EncodableValue& event) {
        if (auto results = resultsFromEncodable(event)) onChange(*results);
        else rt::logDebug(QStringLiteral("Failed to read a connectivity change: not a list of kinds"));
    };
    callbacks.onError = [](const engine::MethodError& error) {
        rt::logDebug(QStringLiteral("Failed to follow connectivity changes: %1 %2").arg(error.code, error.message));
    };
    // Shared because std::function needs a copyable callable and copies must refer to one
    // subscription. ConnectivitySubscription empties its function before calling it, so cancel
    // runs once.
    auto subscription = std::make_shared<engine::EventSubscription>(
        engine::EventChannel(*_messenger, QString::fromLatin1(kConnectivityStatusChannel))
            .listen(engine::EncodableValue(), std::move(callbacks)));
    return ConnectivitySubscription([subscription] { subscription->cancel(); });
}

}  // namespace connectivity
