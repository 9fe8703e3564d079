/*
 * Answers the app client's calls with SDK apps living in this process. The scope puts its prefix
 * before an app's name on the way into the SDK and takes it off on the way out, which keeps the
 * apps of other scopes out of initializeCore. toSdk and fromSdk copy the options between the two
 * sides. The two switches and deleteApp finish at once and leave the SDK untouched.
 */
#include "tests/support/direct_app_delegate.h"

#include "platform/runtime/errors.h"

namespace testing_support {

namespace {

cloud_sdk::AppOptions toSdk(const cloud_client::AppOptions& options) {
    cloud_sdk::AppOptions sdk;
    sdk.apiKey = options.apiKey;
    sdk.appId = options.appId;
    sdk.messagingSenderId = options.messagingSenderId;
    sdk.projectId = options.projectId;
    sdk.databaseUrl = options.databaseUrl;
    sdk.storageBucket = options.storageBucket;
    sdk.gaTrackingId = options.trackingId;
    return sdk;
}

// What the host reports of an app: the options the SDK keeps.
cloud_client::CloudApp fromSdk(const cloud_sdk::App& app, const QString& clientName) {
    // The tracking id is not read back, so an app started with one is reported without it.
    cloud_client::CloudApp result;
    result.name = clientName;
    result.options.apiKey = app.options().apiKey;
    result.options.appId = app.options().appId;
    result.options.messagingSenderId = app.options().messagingSenderId;
    result.options.projectId = app.options().projectId;
    result.options.databaseUrl = app.options().databaseUrl;
    result.options.storageBucket = app.options().storageBucket;
    return result;
}

}  // namespace

QString DirectScope::clientName(const QString& sdkName) const {
    // The colon belongs to the prefix: scope "s1" turns "s1:[DEFAULT]" into "[DEFAULT]" but does
    // not claim "s10:[DEFAULT]".
    const QString prefix = _scope + QLatin1Char(':');
    return sdkName.startsWith(prefix) ? sdkName.mid(prefix.size()) : QString();
}

QCoro::Task<cloud_client::CloudApp> DirectAppDelegate::initializeApp(QString name, cloud_client::AppOptions options) {
    cloud_sdk::App* app = cloud_sdk::App::create(toSdk(options), _scope.sdkName(name));
    if (!app)
        throw rt::CloudException(QStringLiteral("invalid-argument"),
                                 QStringLiteral("The app options need an API key, an app id and a project id."),
                                 QStringLiteral("core"));
    co_return fromSdk(*app, name);
}

QCoro::Task<std::vector<cloud_client::CloudApp>> DirectAppDelegate::initializeCore() {
    std::vector<cloud_client::CloudApp> apps;
    for (cloud_sdk::App* app : cloud_sdk::App::getApps()) {
        const QString name = _scope.clientName(app->name());
        if (!name.isEmpty()) apps.push_back(fromSdk(*app, name));
    }
    co_return apps;
}

QCoro::Task<cloud_client::AppOptions> DirectAppDelegate::optionsFromResource() {
    throw rt::CloudException(QStringLiteral("unimplemented"),
                             QStringLiteral("There are no options in the resources of this program."),
                             QStringLiteral("core"));
    // Never reached, but a co_return makes this a coroutine, so the exception above is kept in the
    // task and thrown where the task is awaited, not at the call.
    co_return cloud_client::AppOptions();
}

QCoro::Task<> DirectAppDelegate::setAutomaticDataCollectionEnabled(QString, bool) { co_return; }

QCoro::Task<> DirectAppDelegate::setAutomaticResourceManagementEnabled(QString, bool) { co_return; }

QCoro::Task<> DirectAppDelegate::deleteApp(QString) { co_return; }

}  // namespace testing_support
