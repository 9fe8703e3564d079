#include "host/native_plugins.h"

#include "host/core_bridge/firebase_core_plugin.h"
#include "platform/multi_window/multi_window_service.h"

namespace host {

void RegisterNativePlugins(engine::Engine& engine, multi_window::MultiWindowService& windows) {
    // 1. Document-database bridge (kCloudFirestorePluginName): registered
    //    here once host/firestore_bridge exists.
    // 2. Connectivity monitor: registered here once platform/connectivity exists.
    // 3. Multi-window service.
    windows.registerWithRegistrar(engine.registrarForPlugin(QString::fromLatin1(multi_window::MultiWindowService::kPluginName)));
    // 4. Authentication bridge (kFirebaseAuthPluginName): registered here once
    //    host/auth_bridge exists.
    // 5. Core bridge.
    core_bridge::FirebaseCorePluginCApiRegisterWithRegistrar(engine.registrarForPlugin(kFirebaseCorePluginName));
    // 6. Printing service: registered here once platform/printing exists.
}

}  // namespace host
