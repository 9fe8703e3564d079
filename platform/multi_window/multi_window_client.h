#pragma once

#include "platform/engine/method_channel.h"
#include "platform/multi_window/window_info.h"

#include <QCoroTask>
#include <QList>

namespace multi_window {

// The app's side of the multi-window service, over its engine's messenger.
// Failures of the service arrive as engine::PlatformException (codes in
// window_info.h); a service that does not answer as MissingPluginException.
class MultiWindowClient {
public:
    explicit MultiWindowClient(engine::BinaryMessenger& messenger) : _messenger(&messenger) {}

    engine::BinaryMessenger& messenger() const { return *_messenger; }

    // This engine's window: id and argument text (the main window: 0, empty).
    QCoro::Task<WindowInfo> currentWindow() const;
    // The windows the service has created, with their argument texts.
    QCoro::Task<QList<WindowInfo>> windows() const;
    // Creates a window, hidden, running its own instance of the app.
    QCoro::Task<qint64> createWindow(QString argument) const;
    QCoro::Task<> showWindow(qint64 id) const;
    QCoro::Task<> hideWindow(qint64 id) const;

    // Calls `method` on the control channel of window `id`, answered by the
    // handler that window's app set with setWindowControlHandler.
    QCoro::Task<engine::EncodableValue> invokeWindowControl(qint64 id, QString method,
                                                            engine::EncodableValue arguments = {}) const;
    void setWindowControlHandler(engine::MethodCallHandler handler) const;

    // Joins (or leaves) a named channel between the engines of the app.
    QCoro::Task<> registerChannel(QString name) const;
    QCoro::Task<> unregisterChannel(QString name) const;

private:
    QCoro::Task<engine::EncodableValue> request(QString method, engine::EncodableValue arguments = {}) const;
    engine::BinaryMessenger* _messenger;
};

// A named two-way channel between two engines of the app: a call made here
// reaches the handler of the same name in the other engine, and its answer
// comes back. Calls fail with "channel-not-registered" until the other
// engine has joined.
class WindowMethodChannel {
public:
    WindowMethodChannel(const MultiWindowClient& client, QString name,
                        engine::StandardMethodCodec codec = engine::StandardMethodCodec());

    const QString& name() const { return _name; }
    // Joins the channel; calls from the other engine reach this one after it.
    QCoro::Task<> registerChannel() const;
    void setMethodCallHandler(engine::MethodCallHandler handler) const;
    QCoro::Task<engine::EncodableValue> invokeMethod(QString method, engine::EncodableValue arguments = {}) const;

private:
    MultiWindowClient _client;
    QString _name;
    engine::MethodChannel _channel;
};

}  // namespace multi_window
