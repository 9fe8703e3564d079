/*
 * Connects the channels of the two core interfaces to an implementation. Each handler takes its
 * arguments by position, wraps the raw reply in a typed callback and calls the matching method, so
 * the implementation deals in records and results, not in messages. The handlers hold `api` as a
 * bare pointer: it must stay alive until they are removed by a setUp with nullptr and the same
 * suffix.
 */
#include "host/core_bridge/firebase_core_host_api.h"

namespace core_bridge {

using engine::EncodableValue;
using engine::MessageReply;
using host_api::Arguments;

namespace {

// With `installed` false an empty handler is passed on, which is how a channel is cleared; the
// lambda that captured the null `api` is discarded uncalled.
void serve(engine::BinaryMessenger& messenger, const QString& prefix, const char* operation, const QString& suffix,
           bool installed, host_api::RequestHandler handler) {
    host_api::serve(messenger, host_api::channelName(prefix, QString::fromLatin1(operation), suffix),
                    coreMessageCodec(), installed ? std::move(handler) : host_api::RequestHandler());
}

}  // namespace

void FirebaseCoreHostApi::setUp(engine::BinaryMessenger& messenger, FirebaseCoreHostApi* api, const QString& suffix) {
    const QString& p = kCoreHostApiPrefix;
    const bool on = api != nullptr;
    // Argument 0 is the app's name and argument 1 the options record, already decoded by the core
    // codec.
    serve(messenger, p, "initializeApp", suffix, on, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const QString appName = args.text(0, "app_name");
        const CoreFirebaseOptions& request = args.record<CoreFirebaseOptions>(1, "initialize_app_request");
        api->initializeApp(appName, request, host_api::resultReply<CoreInitializeResponse>(std::move(reply)));
    });
    // The operation takes no arguments, so the message is ignored.
    serve(messenger, p, "initializeCore", suffix, on, [api](const EncodableValue&, MessageReply reply) {
        api->initializeCore(host_api::resultReply<engine::EncodableList>(std::move(reply)));
    });
    serve(messenger, p, "optionsFromResource", suffix, on, [api](const EncodableValue&, MessageReply reply) {
        api->optionsFromResource(host_api::resultReply<CoreFirebaseOptions>(std::move(reply)));
    });
}

void FirebaseAppHostApi::setUp(engine::BinaryMessenger& messenger, FirebaseAppHostApi* api, const QString& suffix) {
    const QString& p = kAppHostApiPrefix;
    const bool on = api != nullptr;
    // The reply carries no value, just completion or an error.
    serve(messenger, p, "setAutomaticDataCollectionEnabled", suffix, on,
          [api](const EncodableValue& message, MessageReply reply) {
              const Arguments args(message);
              const QString appName = args.text(0, "app_name");
              const bool enabled = args.boolean(1, "enabled");
              api->setAutomaticDataCollectionEnabled(appName, enabled, host_api::doneReply(std::move(reply)));
          });
    serve(messenger, p, "setAutomaticResourceManagementEnabled", suffix, on,
          [api](const EncodableValue& message, MessageReply reply) {
              const Arguments args(message);
              const QString appName = args.text(0, "app_name");
              const bool enabled = args.boolean(1, "enabled");
              api->setAutomaticResourceManagementEnabled(appName, enabled, host_api::doneReply(std::move(reply)));
          });
    // `delete` is a C++ keyword, so the method's name differs from the channel's operation.
    serve(messenger, p, "delete", suffix, on, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->deleteApp(args.text(0, "app_name"), host_api::doneReply(std::move(reply)));
    });
}

}  // namespace core_bridge
