/*
 * Answers "check" from the source and passes the source's changes to the current listener's sink.
 * The handlers and the change connection capture the plugin itself, and the sink exists only
 * between listen and cancel. Teardown therefore removes the handlers first, then the sink and the
 * source, and the clock goes last.
 */
#include "platform/connectivity/connectivity_plugin.h"

#include "platform/engine/method_channel.h"

namespace connectivity {

using engine::EncodableValue;
using engine::MethodError;

ConnectivityPlugin::ConnectivityPlugin(engine::BinaryMessenger& messenger, std::unique_ptr<ConnectivitySource> source,
                                       std::unique_ptr<rt::Clock> clock)
    : _clock(std::move(clock)), _source(std::move(source)), _messenger(&messenger) {
    engine::MethodChannel(messenger, QString::fromLatin1(kConnectivityChannel))
        .setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
            // current() may itself emit a change, in which case a listener gets the event before
            // this call is answered.
            if (call.method == QLatin1String("check")) result.success(toEncodable(_source->current()));
            else result.notImplemented();
        });
    auto handler = std::make_shared<engine::StreamHandlerFunctions>(
        [this](const EncodableValue&, std::unique_ptr<engine::EventSink> events) -> std::optional<MethodError> {
            // A second listen replaces the first one's sink. Nothing is sent here, so a new
            // listener learns the present kinds through "check".
            _sink = std::move(events);
            return std::nullopt;
        },
        [this](const EncodableValue&) -> std::optional<MethodError> {
            _sink.reset();
            return std::nullopt;
        });
    engine::EventChannel(messenger, QString::fromLatin1(kConnectivityStatusChannel)).setStreamHandler(handler);
    // The source is also the context object, so destroying it ends the connection.
    QObject::connect(_source.get(), &ConnectivitySource::changed, _source.get(),
                     [this](const QList<ConnectivityResult>& results) {
                         if (_sink) _sink->success(toEncodable(results));
                     });
}

ConnectivityPlugin::~ConnectivityPlugin() {
    engine::MethodChannel(*_messenger, QString::fromLatin1(kConnectivityChannel)).setMethodCallHandler(nullptr);
    engine::EventChannel(*_messenger, QString::fromLatin1(kConnectivityStatusChannel)).setStreamHandler(nullptr);
    _sink.reset();
    _source.reset();
}

void ConnectivityPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar,
                                             std::unique_ptr<ConnectivitySource> source) {
    registrar.addPlugin(std::make_unique<ConnectivityPlugin>(registrar.messenger(), std::move(source)));
}

void ConnectivityPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar) {
    auto clock = std::make_unique<rt::SystemClock>();
    // The lambda refers to the clock object, not to the local pointer, so it stays valid when the
    // pointer is moved into the plugin below.
    auto source = std::make_unique<DeferredConnectivitySource>([&clock = *clock] { return makeSystemSource(clock); });
    registrar.addPlugin(std::make_unique<ConnectivityPlugin>(registrar.messenger(), std::move(source), std::move(clock)));
}

}  // namespace connectivity
