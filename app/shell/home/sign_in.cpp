#include "app/shell/home/sign_in.h"

#include "app/accounts/sign_in_texts.h"
#include "app/shell/home/stallwick_home_page_state.h"

namespace stallwick_app {

namespace {
constexpr std::chrono::milliseconds kShortMessage{4000};
}  // namespace

SignIn::SignIn(StallwickHomePageState& home, QObject* parent) : QObject(parent), _home(home) {}

QCoro::Task<> SignIn::_loginCashier(QString email, QString password) {
    Q_UNUSED(password);
    const QString trimmed = email.trimmed();
    if (sign_in_texts::loginEmailError(trimmed) || sign_in_texts::loginPasswordError(password)) co_return;
    if (_home.demoModeAvailable()) {
        // Local demo mode: no account is contacted and nothing is saved.
        _home.signInLocally(sign_in_texts::displayNameFromIdentity(trimmed));
        co_return;
    }
    _home.notifier().showMessage(kCloudSignInUnavailable, {.duration = kShortMessage});
    co_return;
}

void SignIn::_sendPasswordResetEmail(const QString& emailText) {
    if (!sign_in_texts::isLoginEmail(emailText.trimmed())) {
        _home.notifier().showMessage(sign_in_texts::kResetNeedsEmail, {.duration = kShortMessage});
        return;
    }
    if (!_home.environment().hasCloudApp()) {
        _home.notifier().showMessage(sign_in_texts::kResetOffline, {.duration = kShortMessage});
        return;
    }
    _home.notifier().showMessage(kCloudSignInUnavailable, {.duration = kShortMessage});
}

void SignIn::_showCreateAccountDialog() {
    if (!_home.environment().hasCloudApp()) {
        _home.notifier().showMessage(sign_in_texts::kCreateNeedsCloud, {.duration = kShortMessage});
        return;
    }
    _home.notifier().showMessage(kCloudSignInUnavailable, {.duration = kShortMessage});
}

}  // namespace stallwick_app
