#pragma once

#include "platform/cloud_sdk/auth/auth.h"
#include "tests/support/qt_printers.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>


namespace auth_testing {

using namespace cloud_sdk::auth;
using namespace std::chrono_literals;

// Waits for an SDK future in a test (the SDK completes it on its own threads).
template <typename T>
cloud_sdk::Future<T> finished(cloud_sdk::Future<T> future) {
    EXPECT_TRUE(future.wait(10s)) << "the operation did not finish";
    return future;
}

inline QString errorName(int error) { return error == 0 ? QStringLiteral("ok") : authErrorName(error); }

// Records the user of every sign-in-state or token event ("" for nobody).
class RecordingListener : public AuthStateListener, public IdTokenListener {
public:
    ~RecordingListener() override {
        AuthStateListener::detach();
        IdTokenListener::detach();
    }
    void onAuthStateChanged(Auth* auth) override {
        std::lock_guard lock(_mutex);
        _states.append(auth->currentUser().uid());
    }
    void onIdTokenChanged(Auth* auth) override {
        std::lock_guard lock(_mutex);
        _tokens.append(auth->currentUser().uid());
    }
    QStringList states() const {
        std::lock_guard lock(_mutex);
        return _states;
    }
    QStringList tokens() const {
        std::lock_guard lock(_mutex);
        return _tokens;
    }

private:
    mutable std::mutex _mutex;
    QStringList _states;
    QStringList _tokens;
};

class AuthFixture : public ::testing::Test {
protected:
    // Apps live as long as the process, so every test takes its own name.
    static cloud_sdk::App* newApp() {
        static int counter = 0;
        cloud_sdk::AppOptions options;
        options.apiKey = QStringLiteral("key");
        options.appId = QStringLiteral("app");
        options.projectId = QStringLiteral("demo-project");
        return cloud_sdk::App::create(options, QStringLiteral("auth-test-%1").arg(++counter));
    }

    AuthSettings settings() const {
        AuthSettings settings;
        settings.clock = clock;
        settings.cloudDir = env.cloudDir();
        settings.passwordIterations = 1000;  // the format and the check are the same at any count
        return settings;
    }

    // A fresh Auth over the same folder, as after a restart of the program.
    std::unique_ptr<Auth> open() { return Auth::create(app, settings()); }

    AuthResult createAccount(Auth& on, const QString& email, const QString& password) {
        auto created = finished(on.createUserWithEmailAndPassword(email, password));
        EXPECT_EQ(created.error(), 0) << created.errorMessage().toStdString();
        return created.result() ? *created.result() : AuthResult{};
    }

    std::vector<outbox::Mail> mails() const { return outbox::list(env.cloudDir()); }

    testing_support::TempEnvironment env;
    std::shared_ptr<testing_support::FakeClock> clock = std::make_shared<testing_support::FakeClock>();
    cloud_sdk::App* app = newApp();
    std::unique_ptr<Auth> auth = open();
};

}  // namespace auth_testing
