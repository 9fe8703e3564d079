#pragma once

#include "platform/engine/engine.h"

namespace multi_window {
class MultiWindowService;
}

namespace host {

// The registrar names of the bridges.
inline const QString kCloudFirestorePluginName = QStringLiteral("CloudFirestorePluginCApi");
inline const QString kFirebaseAuthPluginName = QStringLiteral("FirebaseAuthPluginCApi");
inline const QString kFirebaseCorePluginName = QStringLiteral("FirebaseCorePluginCApi");

// Registers the native plugins with the main window's engine, in the order
// the app relies on: document database, connectivity, multi-window,
// authentication, core, printing.
void registerNativePlugins(engine::Engine& engine, multi_window::MultiWindowService& windows);

}  // namespace host
