#pragma once

// The app client's delegate over the cloud SDK stand-in's apps (tests).

#include "platform/cloud_client/app_client.h"
#include "platform/cloud_sdk/app.h"

#include <QString>

namespace testing_support {

// Names of the SDK apps of one scope: the app "[DEFAULT]" of scope "s1" is the
// SDK app "s1:[DEFAULT]".
class DirectScope {
public:
    explicit DirectScope(QString scope) : _scope(std::move(scope)) {}
    const QString& scope() const { return _scope; }
    QString sdkName(const QString& appName) const { return _scope + QLatin1Char(':') + appName; }
    // The client's name of an SDK app of this scope; empty for an app of another scope.
    QString clientName(const QString& sdkName) const;
    // The SDK app, or nullptr when it was not started.
    cloud_sdk::App* sdkApp(const QString& appName) const { return cloud_sdk::App::getInstance(sdkName(appName)); }

private:
    QString _scope;
};

// The app delegate over the SDK's apps. Deleting an app keeps the SDK app
// (the host does the same); starting it again gives it back.
class DirectAppDelegate final : public cloud_client::AppDelegate {
public:
    explicit DirectAppDelegate(DirectScope scope) : _scope(std::move(scope)) {}

    QCoro::Task<cloud_client::CloudApp> initializeApp(QString name, cloud_client::AppOptions options) override;
    QCoro::Task<std::vector<cloud_client::CloudApp>> initializeCore() override;
    QCoro::Task<cloud_client::AppOptions> optionsFromResource() override;
    QCoro::Task<> setAutomaticDataCollectionEnabled(QString name, bool enabled) override;
    QCoro::Task<> setAutomaticResourceManagementEnabled(QString name, bool enabled) override;
    QCoro::Task<> deleteApp(QString name) override;

    const DirectScope& scope() const { return _scope; }

private:
    DirectScope _scope;
};

}  // namespace testing_support
