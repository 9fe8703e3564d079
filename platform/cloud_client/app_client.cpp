/*
 * Keeps a local list of the cloud apps and leaves the real work to the delegate, whose tasks are
 * awaited through onCallerThread. The list is first filled with the apps the delegate already
 * runs, and lookups by name then read it without asking the delegate.
 */
#include "platform/cloud_client/app_client.h"

#include "platform/cloud_client/home_thread.h"
#include "platform/runtime/errors.h"

namespace cloud_client {

using detail::onCallerThread;

AppClient::AppClient(std::shared_ptr<AppDelegate> delegate) : _delegate(std::move(delegate)) {
    if (!_delegate) throw rt::StateError(QStringLiteral("The app client needs a delegate."));
}

QCoro::Task<CloudApp> AppClient::initializeApp(AppOptions options, QString name) {
    if (name.isEmpty()) throw rt::StateError(QStringLiteral("An app needs a name."));
    // The host lists the apps it already runs the first time the client starts.
    if (!_coreInitialized) co_await listApps();
    // The local copy keeps the delegate alive while the coroutine is suspended.
    auto delegate = _delegate;
    CloudApp app = co_await onCallerThread(delegate->initializeApp(name, std::move(options)));
    remember(app);
    co_return app;
}

QCoro::Task<std::vector<CloudApp>> AppClient::listApps() {
    if (!_coreInitialized) {
        auto delegate = _delegate;
        std::vector<CloudApp> running = co_await onCallerThread(delegate->initializeCore());
        // Set only after the wait succeeded: if the delegate throws, the next call asks it again.
        _coreInitialized = true;
        for (const CloudApp& app : running) remember(app);
    }
    // A copy first: GCC 12 moves from a member named in co_return.
    std::vector<CloudApp> apps = _apps;
    co_return apps;
}

std::optional<CloudApp> AppClient::app(const QString& name) const {
    for (const CloudApp& app : _apps) {
        if (app.name == name) return app;
    }
    return std::nullopt;
}

QCoro::Task<> AppClient::deleteApp(QString name) {
    // This must come before the name is moved into the delegate call.
    std::erase_if(_apps, [&](const CloudApp& app) { return app.name == name; });
    auto delegate = _delegate;
    co_await onCallerThread(delegate->deleteApp(std::move(name)));
}

// Keeps names unique in the list: a known app is replaced in its place, a new one goes to the end.
void AppClient::remember(const CloudApp& app) {
    for (CloudApp& known : _apps) {
        if (known.name == app.name) {
            known = app;
            return;
        }
    }
    _apps.push_back(app);
}

}  // namespace cloud_client
