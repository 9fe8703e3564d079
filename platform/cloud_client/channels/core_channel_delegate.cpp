/*
 * Carries the app client's core operations to the host as single request and reply pairs. Each
 * operation builds its arguments, names its channel from one of two prefixes and awaits request,
 * which encodes the message, sends it and passes the answer's bytes to readReply. Where an
 * operation promises a value, the result is then checked for its type, and a wrong one surfaces as
 * rt::CloudException with the code "unknown". The only state of an instance is the messenger
 * pointer.
 */
#include "platform/cloud_client/channels/core_channel_delegate.h"

#include "platform/cloud_client/channels/host_api_reply.h"

#include "platform/cloud_client/channels/core_channel_codec.h"
#include "platform/engine/method_channel.h"
#include "platform/runtime/errors.h"

namespace cloud_client {

using engine::EncodableList;
using engine::EncodableValue;

const QString CoreChannelDelegate::kCoreHostApiPrefix = QStringLiteral("quorvel.cloud_core.FirebaseCoreHostApi");
const QString CoreChannelDelegate::kAppHostApiPrefix = QStringLiteral("quorvel.cloud_core.FirebaseAppHostApi");

namespace {

const QString kPlugin = QStringLiteral("core");

QString coreChannel(const QString& operation) { return CoreChannelDelegate::kCoreHostApiPrefix + QLatin1Char('.') + operation; }
QString appChannel(const QString& operation) { return CoreChannelDelegate::kAppHostApiPrefix + QLatin1Char('.') + operation; }

// Returns a copy, since the app lives inside `value`, which the callers drop when they finish.
CloudApp appOf(const EncodableValue& value) {
    const auto* custom = value.ifCustom();
    if (!custom || !custom->get<CloudApp>())
        throw rt::CloudException(QStringLiteral("unknown"), QStringLiteral("The host answered with no app."), kPlugin);
    return *custom->get<CloudApp>();
}

}  // namespace

EncodableValue CoreChannelDelegate::readReply(const QString& channel, const QByteArray& reply, bool nullable) {
    return readHostApiResult(channel, reply, coreChannelCodec().decodeMessage(reply), nullable, kPlugin);
}

// The parameters are taken by value because the coroutine suspends: a reference to a caller's
// temporary could be gone by the time the channel name is used again for the reply.
QCoro::Task<EncodableValue> CoreChannelDelegate::request(QString channel, EncodableValue arguments, bool nullable) {
    const QByteArray message = coreChannelCodec().encodeMessage(arguments);
    engine::detail::CallbackAwaitable<QByteArray> answer;
    _messenger->send(channel, message, answer.resolver());
    const QByteArray reply = co_await answer;
    co_return readReply(channel, reply, nullable);
}

QCoro::Task<CloudApp> CoreChannelDelegate::initializeApp(QString name, AppOptions options) {
    // Arguments built outside the co_await: GCC 12 mishandles braced temporaries there.
    EncodableList arguments;
    // The arguments are told apart by position alone: the name first, then the options as a
    // record.
    arguments.emplace_back(name);
    arguments.emplace_back(engine::CustomEncodableValue(std::move(options)));
    const EncodableValue result =
        co_await request(coreChannel(QStringLiteral("initializeApp")), std::move(arguments), false);
    co_return appOf(result);
}

QCoro::Task<std::vector<CloudApp>> CoreChannelDelegate::initializeCore() {
    // Having no arguments is sent as a null value, not as an empty list.
    const EncodableValue result = co_await request(coreChannel(QStringLiteral("initializeCore")), EncodableValue(), false);
    const EncodableList* list = result.ifList();
    if (!list)
        throw rt::CloudException(QStringLiteral("unknown"), QStringLiteral("The host answered with no app list."),
                                 kPlugin);
    std::vector<CloudApp> apps;
    // One item that is not an app fails the whole call; an empty list gives an empty vector.
    for (const EncodableValue& item : *list) apps.push_back(appOf(item));
    co_return apps;
}

QCoro::Task<AppOptions> CoreChannelDelegate::optionsFromResource() {
    const EncodableValue result =
        co_await request(coreChannel(QStringLiteral("optionsFromResource")), EncodableValue(), false);
    const auto* custom = result.ifCustom();
    if (!custom || !custom->get<AppOptions>())
        throw rt::CloudException(QStringLiteral("unknown"), QStringLiteral("The host answered with no options."),
                                 kPlugin);
    co_return *custom->get<AppOptions>();
}

QCoro::Task<> CoreChannelDelegate::setAutomaticDataCollectionEnabled(QString name, bool enabled) {
    EncodableList arguments;
    arguments.emplace_back(name);
    arguments.emplace_back(enabled);
    // There is no result to read, so a null one is accepted; a failure reported by the host still
    // throws out of the await.
    co_await request(appChannel(QStringLiteral("setAutomaticDataCollectionEnabled")), std::move(arguments), true);
}

QCoro::Task<> CoreChannelDelegate::setAutomaticResourceManagementEnabled(QString name, bool enabled) {
    EncodableList arguments;
    arguments.emplace_back(name);
    arguments.emplace_back(enabled);
    co_await request(appChannel(QStringLiteral("setAutomaticResourceManagementEnabled")), std::move(arguments), true);
}

QCoro::Task<> CoreChannelDelegate::deleteApp(QString name) {
    EncodableList arguments;
    arguments.emplace_back(name);
    // The channel's operation is called `delete`, unlike the method here.
    co_await request(appChannel(QStringLiteral("delete")), std::move(arguments), true);
}

}  // namespace cloud_client
