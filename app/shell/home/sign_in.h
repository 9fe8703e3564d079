#pragma once

#include "app/ui_kit/lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace stallwick_app {

class StallwickHomePageState;

// The login form's actions. Without cloud options Login opens the built-in
// demo workspaces (local demo mode); the cloud sign-in, account creation and
// password reset take their place when the program is configured for a cloud.
class SignIn : public QObject {
    Q_OBJECT
public:
    static inline const QString kCloudSignInUnavailable =
        QStringLiteral("Cloud sign-in is not available in this version yet. Start without cloud options to use the demo workspaces.");

    explicit SignIn(StallwickHomePageState& home, QObject* parent = nullptr);

    bool isAuthenticating() const { return _isAuthenticating; }

    // The Login button; the form's validators (sign_in_texts) ran before. Never fails.
    QCoro::Task<> _loginCashier(QString email, QString password);
    // "Forgot Password?".
    void _sendPasswordResetEmail(const QString& emailText);
    // "Create account".
    void _showCreateAccountDialog();

signals:
    void authenticatingChanged(bool authenticating);

private:
    StallwickHomePageState& _home;
    bool _isAuthenticating = false;
    ui_kit::Lifetime _lifetime;
};

}  // namespace stallwick_app
