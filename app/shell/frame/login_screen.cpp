/*
 * Shows the sign-in form and passes what the user does on to SignIn, whose answers come back as
 * signals. The constructor builds the card from top to bottom, then connects the form, since the
 * connections need the widgets, and fills in the business name last. submit() checks both fields
 * and starts a sign-in only when both pass. Busy state, verification notices and created accounts
 * come from SignIn, the opening progress from the session and the business name from the
 * workspaces. The screen keeps references to the home state and to SignIn, so both have to outlive
 * it.
 */
#include "app/shell/frame/login_screen.h"
#include "app/model/business_countries.h"
#include "app/state/workspaces_state.h"
#include "app/state/session_state.h"
#include "app/accounts/admin/accounts_feature.h"

#include "app/shell/frame/create_account_dialog.h"

#include "app/accounts/sign_in_texts.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/deferred_paint.h"
#include "app/ui_kit/display_components.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/ui_kit/text_tone.h"
#include "platform/runtime/async.h"

#include <QEvent>
#include <QPaintEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace quorvel_app {

namespace {

// Starts hidden, so a field without an error takes no room in the column; showError brings the
// label out.
QLabel* errorLabel(const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setProperty("role", QStringLiteral("error"));
    ui_kit::setTone(label, ui_kit::Tone::error);
    label->hide();
    return label;
}

// Empty text hides the label, so the same call reports an error and clears an old one. submit()
// relies on this and passes the result of each check, error or not.
void showError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace

LoginScreen::LoginScreen(QuorvelHomePageState& home, SignIn& signIn, QWidget* parent)
    : QWidget(parent), _home(home), _signIn(signIn) {
    setObjectName(QStringLiteral("loginScreen"));
    // Without this attribute a plain QWidget subclass does not paint the background a style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    setAccessibleName(QStringLiteral("Sign in"));
    auto* card = new QWidget;
    card->setFixedWidth(kCardWidth - 40);
    auto* column = new QVBoxLayout(card);
    column->setSpacing(10);
    _addHeading(column);
    _addCredentials(column);
    _addButtons(column);

    auto* layout = new QVBoxLayout(this);
    // This stretch and the equal one below the card keep it centred in height.
    layout->addStretch(1);
    layout->addWidget(new GlassPanel(card), 0, Qt::AlignHCenter);
    layout->addStretch(1);
    _connectForm();
    refreshBusinessName();
}

// The store's icon, the business's name and the welcome.
void LoginScreen::_addHeading(QVBoxLayout* column) {
    auto* icon = new QLabel;
    icon->setPixmap(appIcon(AppIconKind::storefront, AppPalette().primary()).pixmap(40, 40));
    icon->setAccessibleName(QStringLiteral("Store"));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    // Left without text here; refreshBusinessName fills it at the end of the constructor.
    _businessName = new QLabel;
    _businessName->setObjectName(QStringLiteral("loginBusinessName"));
    _businessName->setFont(app_theme::font(app_theme::TextStyle::headlineSmall));
    _businessName->setAlignment(Qt::AlignHCenter);
    column->addWidget(_businessName);
    auto* welcome = new QLabel(accounts::sign_in_texts::kWelcome);
    welcome->setWordWrap(true);
    welcome->setAlignment(Qt::AlignHCenter);
    welcome->setAccessibleName(accounts::sign_in_texts::kWelcome);
    column->addWidget(welcome);
}

// The e-mail and password fields, each with its error line; the eye shows the password.
void LoginScreen::_addCredentials(QVBoxLayout* column) {
    auto* emailLabel = new QLabel(QStringLiteral("Email"));
    _email = new QLineEdit;
    _email->setObjectName(QStringLiteral("loginEmail"));
    _email->setAccessibleName(QStringLiteral("Email"));
    _email->setPlaceholderText(QStringLiteral("Email"));
    emailLabel->setBuddy(_email);
    _emailError = errorLabel(QStringLiteral("loginEmailError"));
    column->addWidget(emailLabel);
    column->addWidget(_email);
    column->addWidget(_emailError);

    auto* passwordLabel = new QLabel(QStringLiteral("Password"));
    _password = new QLineEdit;
    _password->setObjectName(QStringLiteral("loginPassword"));
    _password->setAccessibleName(QStringLiteral("Password"));
    _password->setPlaceholderText(QStringLiteral("Password"));
    _password->setEchoMode(QLineEdit::Password);
    passwordLabel->setBuddy(_password);
    _eye = new QToolButton;
    _eye->setObjectName(QStringLiteral("loginPasswordEye"));
    _eye->setIconSize(QSize(20, 20));
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(_password, 1);
    passwordRow->addWidget(_eye);
    _passwordError = errorLabel(QStringLiteral("loginPasswordError"));
    column->addWidget(passwordLabel);
    column->addLayout(passwordRow);
    column->addWidget(_passwordError);
    // Gives the eye its first icon, tooltip and name. It uses both _password and _eye, so it has
    // to come after they are made.
    setPasswordShown(false);

    _verificationText = new QLabel;
    _verificationText->setObjectName(QStringLiteral("loginVerificationText"));
    _verificationText->setWordWrap(true);
    ui_kit::setTone(_verificationText, ui_kit::Tone::warning);
    _resendVerification = new QPushButton(accounts::sign_in_texts::kResendVerification);
    _resendVerification->setObjectName(QStringLiteral("loginResendVerification"));
    _resendVerification->setAccessibleName(accounts::sign_in_texts::kResendVerification);
    _resendVerification->setFlat(true);
    column->addWidget(_verificationText);
    column->addWidget(_resendVerification, 0, Qt::AlignLeft);
    // Empty texts hide both the message and the resend button, so the form starts without a
    // notice.
    showVerificationNotice({}, {});
}

// "Forgot Password?", Login with the opening progress, and "Create account".
void LoginScreen::_addButtons(QVBoxLayout* column) {
    _forgot = new QPushButton(QStringLiteral("Forgot Password?"));
    _forgot->setObjectName(QStringLiteral("loginForgot"));
    _forgot->setAccessibleName(QStringLiteral("Forgot Password?"));
    _forgot->setFlat(true);
    column->addWidget(_forgot, 0, Qt::AlignRight);

    _login = new QPushButton(QStringLiteral("Login"));
    _login->setObjectName(QStringLiteral("loginButton"));
    _login->setAccessibleName(QStringLiteral("Login"));
    _login->setDefault(true);
    _login->setMinimumHeight(44);
    column->addWidget(_login);
    _opening = new QProgressBar;
    _opening->setObjectName(QStringLiteral("loginOpening"));
    // With this range the value is also the percentage that %p prints: 40 reads "Opening your
    // workspace… 40%".
    _opening->setRange(0, 100);
    _opening->setFormat(QStringLiteral("Opening your workspace… %p%"));
    _opening->setAccessibleName(QStringLiteral("Opening your workspace"));
    _opening->hide();
    column->addWidget(_opening);

    auto* newRow = new QHBoxLayout;
    auto* newText = new QLabel(QStringLiteral("New to Quorvel POS?"));
    newText->setAccessibleName(newText->text());
    _createAccount = new QPushButton(QStringLiteral("Create account"));
    _createAccount->setObjectName(QStringLiteral("loginCreateAccount"));
    _createAccount->setAccessibleName(QStringLiteral("Create account"));
    _createAccount->setFlat(true);
    newRow->addStretch(1);
    newRow->addWidget(newText);
    newRow->addWidget(_createAccount);
    newRow->addStretch(1);
    column->addLayout(newRow);
}

// Each connection has this screen as its receiver or context, so it ends with the screen even
// though SignIn, the session and the workspaces live on.
void LoginScreen::_connectForm() {
    connect(_eye, &QToolButton::clicked, this, [this] { setPasswordShown(!_passwordShown); });
    connect(_login, &QPushButton::clicked, this, &LoginScreen::submit);
    connect(_email, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    connect(_password, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    connect(_forgot, &QPushButton::clicked, this, [this] { _signIn.startPasswordResetEmail(_email->text()); });
    // The click only asks SignIn; the dialog opens when createAccountDialogRequested arrives, so a
    // request from elsewhere opens it in the same way.
    connect(_createAccount, &QPushButton::clicked, this, [this] { _signIn.showCreateAccountDialog(); });
    connect(&_signIn, &SignIn::authenticatingChanged, this, &LoginScreen::setBusy);
    connect(&_home.session(), &SessionState::workspaceOpeningChanged, this, &LoginScreen::showOpening);
    connect(&_signIn, &SignIn::createAccountDialogRequested, this, &LoginScreen::openCreateAccountDialog);
    connect(&_signIn, &SignIn::verificationPending, this, &LoginScreen::showVerificationNotice);
    // The notice belongs to the address it was given for.
    connect(_email, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.trimmed() != _unverifiedEmail) showVerificationNotice({}, {});
    });
    // Sending again needs the password too, so it gets the same check as in submit(). The address
    // is the one the notice was given for, not whatever the field holds.
    connect(_resendVerification, &QPushButton::clicked, this, [this] {
        const QString passwordError = accounts::sign_in_texts::loginPasswordError(_password->text()).value_or(QString());
        showError(_passwordError, passwordError);
        if (!passwordError.isEmpty()) return;
        rt::startDetached(_signIn.resendVerificationEmail(_unverifiedEmail, _password->text()),
                          QStringLiteral("send the verification email again"));
    });
    // setText does not emit textEdited, so filling in the new address does not take away a notice
    // that is already showing.
    connect(&_signIn, &SignIn::accountCreated, this, [this](const QString& email) {
        _email->setText(email);
        _password->clear();
    });
    // Both signals can change the name: a replaced list may hold the active business under a new
    // name while the choice of business stays the same.
    connect(&_home.workspaces(), &WorkspacesState::businessesReplaced, this, &LoginScreen::refreshBusinessName);
    connect(&_home.workspaces(), &WorkspacesState::activeBusinessChanged, this, &LoginScreen::refreshBusinessName);
}

void LoginScreen::openCreateAccountDialog() {
    // One dialog at a time; it deletes itself when closed.
    if (_createAccountDialog) {
        _createAccountDialog->raise();
        return;
    }
    _createAccountDialog = new CreateAccountDialog(_signIn, business_countries::Choices::shared().countryOptions, this);
    _createAccountDialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and leaves the dialog modal to its window, so the dialog has to
    // outlive this function and cannot be a local object.
    _createAccountDialog->open();
}

// Without an active business the product's name stands in. The accessible name is read back from
// the label, so the two cannot differ.
void LoginScreen::refreshBusinessName() {
    const BusinessWorkspace* business = _home.workspaces().activeBusiness();
    _businessName->setText(business ? business->name : QStringLiteral("Quorvel POS"));
    _businessName->setAccessibleName(_businessName->text());
}

// Changes the field and the eye together so that they agree. The eye tells what a click will do,
// not the present state: while the password is readable it offers to hide it.
void LoginScreen::setPasswordShown(bool shown) {
    _passwordShown = shown;
    _password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    const QString tip = shown ? QStringLiteral("Hide password") : QStringLiteral("Show password");
    _eye->setToolTip(tip);
    _eye->setAccessibleName(tip);
    _eye->setIcon(appIcon(shown ? AppIconKind::visibilityOff : AppIconKind::visibility,
                          AppPalette::of(this).textSecondary()));
}

void LoginScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is made in the palette's text colour of that moment, so a new theme needs a new
    // icon. Passing the present state makes one without showing or hiding the password.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) setPasswordShown(_passwordShown);
}

void LoginScreen::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The start-up benchmark times the program until this first frame.
    if (_painted) return;
    _painted = true;
    // Written only when the variable is set. The flush matters when stdout is a pipe: the line
    // would otherwise wait in the buffer and reach the reader late.
    if (qEnvironmentVariableIsSet("QUORVEL_REPORT_SIGN_IN_SHOWN")) {
        std::fputs("sign-in shown\n", stdout);
        std::fflush(stdout);
    }
}

// An empty message takes the notice away. The address is stored either way, so clearing the notice
// also forgets whom it was for, and later edits of the e-mail field cannot match an old address.
void LoginScreen::showVerificationNotice(const QString& email, const QString& message) {
    _unverifiedEmail = email;
    _verificationText->setText(message);
    _verificationText->setAccessibleName(message);
    _verificationText->setVisible(!message.isEmpty());
    _resendVerification->setVisible(!message.isEmpty());
}

// Follows authenticatingChanged: the buttons that ask SignIn for something are off while it is
// busy and come back with the same call.
void LoginScreen::setBusy(bool busy) {
    _resendVerification->setEnabled(!busy);
    _forgot->setEnabled(!busy);
    _login->setEnabled(!busy);
    _createAccount->setEnabled(!busy);
}

void LoginScreen::showOpening(int percent) {
    // A negative percent means that nothing is being opened and hides the bar without touching its
    // value; 0 shows the bar, still empty.
    _opening->setVisible(percent >= 0);
    if (percent >= 0) ui_kit::changeThenUpdate(*_opening, [this, percent] { _opening->setValue(percent); });
}

// Brings the form back to its first state, with the password masked again. The notice has to be
// cleared by hand: clear() does not emit textEdited, so the handler that drops it on typing does
// not run.
void LoginScreen::clearForm() {
    _email->clear();
    _password->clear();
    showError(_emailError, {});
    showError(_passwordError, {});
    showVerificationNotice({}, {});
    setPasswordShown(false);
}

// Both fields are checked before either result is acted on, so the user sees both errors at once,
// and a field that now passes loses its old error. True means only that a sign-in was started;
// whether it succeeds is not known yet.
bool LoginScreen::submit() {
    const QString emailError = accounts::sign_in_texts::loginEmailError(_email->text()).value_or(QString());
    const QString passwordError = accounts::sign_in_texts::loginPasswordError(_password->text()).value_or(QString());
    showError(_emailError, emailError);
    showError(_passwordError, passwordError);
    if (!emailError.isEmpty() || !passwordError.isEmpty()) return false;
    rt::startDetached(_signIn.loginCashier(_email->text(), _password->text()), QStringLiteral("sign in"));
    return true;
}

}  // namespace quorvel_app
