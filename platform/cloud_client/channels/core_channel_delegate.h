#pragma once

// The app client's delegate in the program: every operation is one request
// on the host's core channels (one channel per operation, the arguments as a
// list), and the answer is read as the host's bridges write it:
//   [result]                  the result (null where the operation has none)
//   [code, message, details]  a failure: rt::CloudException(code, message)
//   no data                   "channel-error": nobody serves the channel
// A null result where one is required is "null-error".

#include "platform/cloud_client/app_client.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/encodable_value.h"

namespace cloud_client {

class CoreChannelDelegate final : public AppDelegate {
public:
    // The channel-name prefixes of the host's core interfaces.
    static const QString kCoreHostApiPrefix;
    static const QString kAppHostApiPrefix;

    // `messenger` is the app's end of its engine's channels; it outlives the delegate.
    explicit CoreChannelDelegate(engine::BinaryMessenger& messenger) : _messenger(&messenger) {}

    QCoro::Task<CloudApp> initializeApp(QString name, AppOptions options) override;
    QCoro::Task<std::vector<CloudApp>> initializeCore() override;
    QCoro::Task<AppOptions> optionsFromResource() override;
    QCoro::Task<> setAutomaticDataCollectionEnabled(QString name, bool enabled) override;
    QCoro::Task<> setAutomaticResourceManagementEnabled(QString name, bool enabled) override;
    QCoro::Task<> deleteApp(QString name) override;

    // Sends one request and reads its answer; a null result is allowed only
    // when `nullable`. Throws rt::CloudException (plugin "core").
    QCoro::Task<engine::EncodableValue> request(QString channel, engine::EncodableValue arguments, bool nullable);

    // The answer as the app reads it (also for tests): the result, or
    // rt::CloudException.
    static engine::EncodableValue readReply(const QString& channel, const QByteArray& reply, bool nullable);

private:
    engine::BinaryMessenger* _messenger;
};

}  // namespace cloud_client
