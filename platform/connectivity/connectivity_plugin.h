#pragma once

#include "platform/connectivity/connectivity_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/event_channel.h"

#include <memory>

namespace connectivity {

// The registrar name of the connectivity monitor.
inline constexpr const char* kConnectivityPluginName = "ConnectivityPlugin";

// The host's half of the connectivity monitor. On kConnectivityChannel,
// "check" answers the current kinds as a list of names; on
// kConnectivityStatusChannel, a listener gets the kinds at every change.
class ConnectivityPlugin final : public engine::Plugin {
public:
    // `clock`, when given, is the one `source` runs on; the plugin keeps it
    // alive for as long as the source.
    ConnectivityPlugin(engine::BinaryMessenger& messenger, std::unique_ptr<ConnectivitySource> source,
                       std::unique_ptr<rt::Clock> clock = nullptr);
    ~ConnectivityPlugin() override;
    ConnectivityPlugin(const ConnectivityPlugin&) = delete;
    ConnectivityPlugin& operator=(const ConnectivityPlugin&) = delete;

private:
    std::unique_ptr<rt::Clock> _clock;
    std::unique_ptr<ConnectivitySource> _source;
    engine::BinaryMessenger* _messenger;
    std::unique_ptr<engine::EventSink> _sink;
};

// The registration entry: Qt's network information, else the interface
// fallback, made at the first question (loading the network backend takes
// milliseconds that no window's start waits for).
void ConnectivityPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar);
// The same with another source.
void ConnectivityPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar,
                                             std::unique_ptr<ConnectivitySource> source);

}  // namespace connectivity
