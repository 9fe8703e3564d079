/*
 * Turns raw messenger messages into method calls with one answer each. A call is encoded and sent
 * by invokeMethod, decoded by the handler set on the other end, and answered through a
 * MethodResult that wraps the reply handle; the answer is then decoded into a MethodResponse,
 * which call() hands to a coroutine as a value or an exception.
 */
#include "platform/engine/method_channel.h"

namespace engine {

void MethodResult::success(const EncodableValue& result) const {
    // The first answer counts: a later one is dropped before it is encoded.
    if (_reply.answered()) return;
    _reply.send(_codec.encodeSuccessEnvelope(result));
}

void MethodResult::error(const QString& code, const QString& message, const EncodableValue& details) const {
    if (_reply.answered()) return;
    _reply.send(_codec.encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() const { _reply.send(QByteArray()); }

void MethodResult::respond(const MethodResponse& response) const {
    if (response.isSuccess()) {
        success(response.value());
    } else if (response.isError()) {
        const MethodError& e = response.error();
        error(e.code, e.message, e.details);
    } else {
        notImplemented();
    }
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name, StandardMethodCodec codec)
    : _messenger(&messenger), _name(std::move(name)), _codec(std::move(codec)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        _messenger->setMessageHandler(_name, nullptr);
        return;
    }
    _messenger->setMessageHandler(
        _name, [codec = _codec, handler = std::move(handler)](const QByteArray& message, ReplyHandle reply) {
            std::optional<MethodCall> call = codec.decodeMethodCall(message);
            if (!call) {
                // Answered even though the handler is not run, so the caller is not left waiting.
                reply.send(QByteArray());
                return;
            }
            handler(*call, MethodResult(std::move(reply), codec));
        });
}

void MethodChannel::invokeMethod(const QString& method, const EncodableValue& arguments,
                                 MethodResponseCallback callback) const {
    const QByteArray message = _codec.encodeMethodCall(MethodCall{method, arguments});
    if (!callback) {
        _messenger->send(_name, message);
        return;
    }
    // The codec is copied into the callback because the channel may be gone when the reply comes.
    // A reply that decodes to nothing, such as one for an unknown method, becomes notImplemented.
    _messenger->send(_name, message, [codec = _codec, callback = std::move(callback)](const QByteArray& reply) {
        std::optional<MethodResponse> response = codec.decodeEnvelope(reply);
        callback(response ? *response : MethodResponse::notImplemented());
    });
}

QCoro::Task<EncodableValue> MethodChannel::call(QString method, EncodableValue arguments) const {
    // Everything the coroutine needs after its first suspension is copied:
    // the channel object may be a temporary.
    const QString channel = _name;
    detail::CallbackAwaitable<MethodResponse> reply;
    invokeMethod(method, arguments, reply.resolver());
    MethodResponse response = co_await reply;
    // Failures surface as exceptions where the caller awaits the task: an error answer as
    // PlatformException, an unanswered method as MissingPluginException.
    if (response.isError()) throw PlatformException(response.error());
    if (response.isNotImplemented()) {
        throw MissingPluginException(
            QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel));
    }
    co_return EncodableValue(response.value());
}

}  // namespace engine
