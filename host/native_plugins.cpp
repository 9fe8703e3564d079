/*
 * Hands every native plugin a registrar that the engine gives out under that plugin's name. No
 * state is kept here: the engine and the multi-window service stay the caller's and come in by
 * reference.
 */
#include "host/native_plugins.h"

#include "host/core_bridge/firebase_core_plugin.h"
#include "host/auth_bridge/firebase_auth_plugin.h"
#include "host/firestore_bridge/cloud_firestore_plugin.h"
#include "platform/connectivity/connectivity_plugin.h"
#include "platform/multi_window/multi_window_service.h"
#include "platform/printing/printing_plugin.h"

namespace host {

// The order of the calls is part of the contract in the header, so a new plugin must not be put
// between them unchecked. The multi-window service registers through the caller's own object, the
// others through free functions that take just the registrar.
void registerNativePlugins(engine::Engine& engine, multi_window::MultiWindowService& windows) {
    // 1. Document-database bridge.
    firestore_bridge::cloudFirestorePluginCApiRegisterWithRegistrar(engine.registrarForPlugin(kCloudFirestorePluginName));
    // 2. Connectivity monitor.
    connectivity::ConnectivityPluginRegisterWithRegistrar(
        engine.registrarForPlugin(QString::fromLatin1(connectivity::kConnectivityPluginName)));
    // 3. Multi-window service.
    windows.registerWithRegistrar(engine.registrarForPlugin(QString::fromLatin1(multi_window::MultiWindowService::kPluginName)));
    // 4. Authentication bridge.
    auth_bridge::firebaseAuthPluginCApiRegisterWithRegistrar(engine.registrarForPlugin(kFirebaseAuthPluginName));
    // 5. Core bridge.
    core_bridge::firebaseCorePluginCApiRegisterWithRegistrar(engine.registrarForPlugin(kFirebaseCorePluginName));
    // 6. Printing service (its print dialog goes over the active window).
    printing::PrintingPluginRegisterWithRegistrar(engine.registrarForPlugin(QString::fromLatin1(printing::kPrintingPluginName)));
}

}  // namespace host
