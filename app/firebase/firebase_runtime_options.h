#pragma once

#include "platform/cloud_client/app_client.h"

#include <QProcessEnvironment>

#include <optional>

namespace quorvel_app::firebase {

// The cloud options of the app: the project's web app options, built in as
// the defaults and overridable without a rebuild, so the key is not tied to
// the code:
//   - QUORVEL_CLOUD_OPTIONS_FILE names a JSON object with any of the keys
//     apiKey, appId, messagingSenderId, projectId, authDomain, storageBucket,
//     measurementId;
//   - QUORVEL_CLOUD_API_KEY, QUORVEL_CLOUD_APP_ID, QUORVEL_CLOUD_MESSAGING_SENDER_ID,
//     QUORVEL_CLOUD_PROJECT_ID, QUORVEL_CLOUD_AUTH_DOMAIN, QUORVEL_CLOUD_STORAGE_BUCKET
//     and QUORVEL_CLOUD_MEASUREMENT_ID override single options (over the file).
class FirebaseRuntimeOptions {
public:
    // The options in force for this process, or none when the build has none
    // and no override supplies the four required ones.
    static std::optional<cloud_client::AppOptions> currentPlatform();

    // The same from `environment`; `builtIn` = whether the build's defaults
    // take part.
    static std::optional<cloud_client::AppOptions> resolve(const QProcessEnvironment& environment, bool builtIn);

    // The build's defaults (also without a build that enables them).
    static cloud_client::AppOptions builtInOptions();
    static bool hasBuiltInOptions();
};

}  // namespace quorvel_app::firebase
