#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace quorvel_app {

class QuorvelHomePageState;
class SignIn;

// The sign-in card shown while nobody is signed in: the active workspace's
// name, the e-mail and password fields, "Forgot Password?", "Login" and
// "Create account". The validators run when Login is pressed.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 480;

    LoginScreen(QuorvelHomePageState& home, SignIn& signIn, QWidget* parent = nullptr);

    // Empties both fields and hides the password again (logout).
    void clearForm();
    // Validates, then runs the Login action; false when a validator failed.
    bool submit();

    QLineEdit* emailField() const { return _email; }
    QLineEdit* passwordField() const { return _password; }
    QPushButton* loginButton() const { return _login; }
    // How far the cached workspace's opening has come; hidden while none runs.
    QProgressBar* openingBar() const { return _opening; }
    // Shown after an unverified sign-in: what to do, and the offer to send
    // the verification link again.
    QLabel* verificationNotice() const { return _verificationText; }
    QPushButton* resendVerificationButton() const { return _resendVerification; }

protected:
    // A theme switch recolours the eye.
    void changeEvent(QEvent* event) override;
    // The first one says so on the standard output when the variable
    // QUORVEL_REPORT_SIGN_IN_SHOWN is set (the start-up benchmark).
    void paintEvent(QPaintEvent* event) override;

private:
    // The constructor's parts.
    void _addHeading(QVBoxLayout* column);
    void _addCredentials(QVBoxLayout* column);
    void _addButtons(QVBoxLayout* column);
    void _connectForm();
    void openCreateAccountDialog();
    void refreshBusinessName();
    void setPasswordShown(bool shown);
    void setBusy(bool busy);
    void showOpening(int percent);
    void showVerificationNotice(const QString& email, const QString& message);

    QuorvelHomePageState& _home;
    SignIn& _signIn;
    QLabel* _businessName;
    QLineEdit* _email;
    QLabel* _emailError;
    QLineEdit* _password;
    QLabel* _passwordError;
    QToolButton* _eye;
    QPushButton* _forgot;
    QPushButton* _login;
    QPushButton* _createAccount;
    QProgressBar* _opening;
    QLabel* _verificationText;
    QPushButton* _resendVerification;
    QString _unverifiedEmail;
    bool _passwordShown = false;
    bool _painted = false;
    QPointer<QDialog> _createAccountDialog;
};

}  // namespace quorvel_app
