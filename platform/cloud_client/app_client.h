#pragma once

// The app's client of the cloud apps: starts the default app from the built-in
// options, starts and deletes named secondary apps, lists the running ones.
// Every operation goes to an AppDelegate: in the program over the host's core
// channels, in tests straight to the cloud SDK stand-in.
//
//   AppClient apps(delegate);                           // one per app instance (window)
//   if ((co_await apps.listApps()).empty()) co_await apps.initializeApp(options);
//   CloudApp staff = co_await apps.initializeApp(options, "staff-" + micros);
//   co_await apps.deleteApp(staff.name);

#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <memory>
#include <vector>

namespace cloud_client {

// The name of the default app.
inline const QString kDefaultAppName = QStringLiteral("[DEFAULT]");

// The options of a cloud app. The first four are required; an empty text
// stands for an option that is not set.
struct AppOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString databaseUrl;
    QString storageBucket;
    QString measurementId;
    QString trackingId;
    QString deepLinkUrlScheme;
    QString androidClientId;
    QString iosClientId;
    QString iosBundleId;
    QString appGroupId;
    QString recaptchaSiteKey;

    friend bool operator==(const AppOptions&, const AppOptions&) = default;
};

// A running cloud app as the host reports it.
struct CloudApp {
    QString name;
    AppOptions options;
    // Per host plugin (by registry key), the constants it gives for this app
    // (the authentication bridge: the signed-in user, for example).
    rt::Map pluginConstants;

    bool isDefault() const { return name == kDefaultAppName; }
};

// The host side of the app client: one virtual per host operation. Failures
// are rt::CloudException (plugin "core"); tasks may complete on any thread.
class AppDelegate {
public:
    virtual ~AppDelegate() = default;

    // Starts the app `name`, or gives the running app of that name unchanged.
    virtual QCoro::Task<CloudApp> initializeApp(QString name, AppOptions options) = 0;
    // Every running app (the client calls it once when it starts).
    virtual QCoro::Task<std::vector<CloudApp>> initializeCore() = 0;
    virtual QCoro::Task<AppOptions> optionsFromResource() = 0;
    virtual QCoro::Task<> setAutomaticDataCollectionEnabled(QString name, bool enabled) = 0;
    virtual QCoro::Task<> setAutomaticResourceManagementEnabled(QString name, bool enabled) = 0;
    virtual QCoro::Task<> deleteApp(QString name) = 0;
};

class AppClient {
public:
    explicit AppClient(std::shared_ptr<AppDelegate> delegate);
    AppClient(const AppClient&) = delete;
    AppClient& operator=(const AppClient&) = delete;

    // Starts the app (the default app unless named). Throws rt::CloudException.
    QCoro::Task<CloudApp> initializeApp(AppOptions options, QString name = kDefaultAppName);
    // The running apps; asks the host on first use, then gives the known list.
    QCoro::Task<std::vector<CloudApp>> listApps();
    // The apps known so far, without asking the host.
    const std::vector<CloudApp>& apps() const { return _apps; }
    std::optional<CloudApp> app(const QString& name = kDefaultAppName) const;
    bool isDefaultAppRunning() const { return app().has_value(); }
    // Deletes the app instance `name`; it leaves the list at once.
    QCoro::Task<> deleteApp(QString name);

    AppDelegate& delegate() const { return *_delegate; }

private:
    void remember(const CloudApp& app);

    std::shared_ptr<AppDelegate> _delegate;
    std::vector<CloudApp> _apps;
    bool _coreInitialized = false;
};

}  // namespace cloud_client
