#include "app/firebase/firebase_runtime_options.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"

#include <QFile>

#include <array>
#include <utility>

namespace quorvel_app::firebase {

namespace {

using cloud_client::AppOptions;

struct OptionField {
    const char* jsonKey;
    const char* environmentName;
    QString AppOptions::*member;
};

const std::array<OptionField, 7> kFields{{
    {"apiKey", "QUORVEL_CLOUD_API_KEY", &AppOptions::apiKey},
    {"appId", "QUORVEL_CLOUD_APP_ID", &AppOptions::appId},
    {"messagingSenderId", "QUORVEL_CLOUD_MESSAGING_SENDER_ID", &AppOptions::messagingSenderId},
    {"projectId", "QUORVEL_CLOUD_PROJECT_ID", &AppOptions::projectId},
    {"authDomain", "QUORVEL_CLOUD_AUTH_DOMAIN", &AppOptions::authDomain},
    {"storageBucket", "QUORVEL_CLOUD_STORAGE_BUCKET", &AppOptions::storageBucket},
    {"measurementId", "QUORVEL_CLOUD_MEASUREMENT_ID", &AppOptions::measurementId},
}};

const QString kOptionsFileVariable = QStringLiteral("QUORVEL_CLOUD_OPTIONS_FILE");

// Takes the options that the settings file sets; an unreadable file is
// skipped with a debug line (never its content: it may hold the key).
void applyFile(const QString& path, AppOptions& options) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        rt::logDebug(QStringLiteral("Failed to read the cloud options file %1: %2").arg(path, file.errorString()));
        return;
    }
    try {
        const rt::Value value = rt::json::decode(file.readAll());
        const rt::Map* map = value.ifMap();
        if (!map) throw rt::FormatException(QStringLiteral("not a JSON object"));
        for (const OptionField& field : kFields) {
            if (const rt::Value* entry = map->find(QString::fromLatin1(field.jsonKey)); entry && entry->ifText())
                options.*field.member = *entry->ifText();
        }
    } catch (const rt::Error& error) {
        rt::logDebug(QStringLiteral("Failed to read the cloud options file %1: %2").arg(path, error.message()));
    }
}

bool hasRequired(const AppOptions& options) {
    return !options.apiKey.isEmpty() && !options.appId.isEmpty() && !options.messagingSenderId.isEmpty() &&
           !options.projectId.isEmpty();
}

}  // namespace

AppOptions FirebaseRuntimeOptions::builtInOptions() {
    AppOptions options;
    options.apiKey = QStringLiteral("AIzaSyDq7LocalQuorvelPosStandIn00000000");
    options.appId = QStringLiteral("1:304857216093:web:6c1f0a9e4b2d7c83a15e92");
    options.messagingSenderId = QStringLiteral("304857216093");
    options.projectId = QStringLiteral("quorvel-pos");
    options.authDomain = QStringLiteral("quorvel-pos.firebaseapp.com");
    options.storageBucket = QStringLiteral("quorvel-pos.firebasestorage.app");
    options.measurementId = QStringLiteral("G-QV36POS001");
    return options;
}

bool FirebaseRuntimeOptions::hasBuiltInOptions() {
#if defined(QUORVEL_BUILT_IN_CLOUD_OPTIONS)
    return true;
#else
    return false;
#endif
}

std::optional<AppOptions> FirebaseRuntimeOptions::resolve(const QProcessEnvironment& environment, bool builtIn) {
    AppOptions options = builtIn ? builtInOptions() : AppOptions{};
    if (const QString file = environment.value(kOptionsFileVariable); !file.isEmpty()) applyFile(file, options);
    for (const OptionField& field : kFields) {
        const QString name = QString::fromLatin1(field.environmentName);
        if (environment.contains(name)) options.*field.member = environment.value(name);
    }
    if (!hasRequired(options)) return std::nullopt;
    return options;
}

std::optional<AppOptions> FirebaseRuntimeOptions::currentPlatform() {
    return resolve(QProcessEnvironment::systemEnvironment(), hasBuiltInOptions());
}

}  // namespace quorvel_app::firebase
