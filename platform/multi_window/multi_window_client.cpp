/*
 * Turns typed window calls into messages to the multi-window service and checks what comes back.
 * Window requests go through request() over the service channel; a reply meant to hold a window, a
 * list or an id is tested for its shape and throws rt::FormatException when it does not fit.
 * WindowMethodChannel joins and is named through the same service, but its calls travel straight
 * over the channel of its own name.
 */
#include "platform/multi_window/multi_window_client.h"

namespace multi_window {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Presence and type are what is checked, not content: the main window's empty argument text is
// readable, a missing one is not.
WindowInfo readWindow(const EncodableValue& value) {
    const EncodableMap* map = value.ifMap();
    const EncodableValue* id = map ? map->find(QStringLiteral("id")) : nullptr;
    const EncodableValue* argument = map ? map->find(QStringLiteral("argument")) : nullptr;
    if (!id || !id->integer() || !argument || !argument->ifText()) {
        throw rt::FormatException(QStringLiteral("The multi-window service sent an unreadable window"));
    }
    return WindowInfo{*id->integer(), *argument->ifText()};
}

EncodableValue idValue(qint64 id) { return EncodableValue(static_cast<std::int64_t>(id)); }

}  // namespace

// Not a coroutine: it hands on the task of call(). The channel object is a temporary, so a client
// keeps nothing but its messenger pointer, and copies of it are interchangeable.
QCoro::Task<EncodableValue> MultiWindowClient::request(QString method, EncodableValue arguments) const {
    return engine::MethodChannel(*_messenger, kServiceChannel).call(std::move(method), std::move(arguments));
}

QCoro::Task<WindowInfo> MultiWindowClient::currentWindow() const {
    EncodableValue value = co_await request(QStringLiteral("currentWindow"));
    co_return readWindow(value);
}

QCoro::Task<QList<WindowInfo>> MultiWindowClient::windows() const {
    EncodableValue value = co_await request(QStringLiteral("windows"));
    const engine::EncodableList* list = value.ifList();
    if (!list) throw rt::FormatException(QStringLiteral("The multi-window service sent an unreadable window list"));
    QList<WindowInfo> windows;
    // One unreadable entry fails the whole list; an empty list is a valid answer.
    for (const auto& entry : *list) windows.append(readWindow(entry));
    co_return windows;
}

QCoro::Task<qint64> MultiWindowClient::createWindow(QString argument) const {
    EncodableValue value = co_await request(QStringLiteral("createWindow"), EncodableValue(std::move(argument)));
    const std::optional<std::int64_t> id = value.integer();
    if (!id) throw rt::FormatException(QStringLiteral("The multi-window service sent an unreadable window id"));
    co_return static_cast<qint64>(*id);
}

QCoro::Task<> MultiWindowClient::showWindow(qint64 id) const {
    co_await request(QStringLiteral("show"), idValue(id));
}

QCoro::Task<> MultiWindowClient::hideWindow(qint64 id) const {
    co_await request(QStringLiteral("hide"), idValue(id));
}

// Goes by way of the service, which finds the target engine by id and calls the method there. The
// three keys must match those handleRequest looks up.
QCoro::Task<EncodableValue> MultiWindowClient::invokeWindowControl(qint64 id, QString method,
                                                                   EncodableValue arguments) const {
    return request(QStringLiteral("invokeWindowControl"),
                   EncodableMap{{EncodableValue("id"), idValue(id)},
                                {EncodableValue("method"), EncodableValue(std::move(method))},
                                {EncodableValue("arguments"), std::move(arguments)}});
}

void MultiWindowClient::setWindowControlHandler(engine::MethodCallHandler handler) const {
    engine::MethodChannel(*_messenger, kWindowControlChannel).setMethodCallHandler(std::move(handler));
}

QCoro::Task<> MultiWindowClient::registerChannel(QString name) const {
    co_await request(QStringLiteral("registerChannel"), EncodableValue(std::move(name)));
}

QCoro::Task<> MultiWindowClient::unregisterChannel(QString name) const {
    co_await request(QStringLiteral("unregisterChannel"), EncodableValue(std::move(name)));
}

// The name is copied into _name before it is moved into _channel. That order comes from the
// declaration of the members, so _channel must stay declared after _name.
WindowMethodChannel::WindowMethodChannel(const MultiWindowClient& client, QString name, engine::StandardMethodCodec codec)
    : _client(client), _name(name), _channel(client.messenger(), std::move(name), std::move(codec)) {}

QCoro::Task<> WindowMethodChannel::registerChannel() const { return _client.registerChannel(_name); }

void WindowMethodChannel::setMethodCallHandler(engine::MethodCallHandler handler) const {
    _channel.setMethodCallHandler(std::move(handler));
}

// The service listens for this name on an engine's messenger only while that engine is joined, so
// this side has to join before its own calls can be forwarded.
QCoro::Task<EncodableValue> WindowMethodChannel::invokeMethod(QString method, EncodableValue arguments) const {
    return _channel.call(std::move(method), std::move(arguments));
}

}  // namespace multi_window
