#include "app/shell/frame/quorvel_home_page.h"
#include "app/state/session_state.h"

#include "app/shell/frame/online_sign_in_dialog.h"
#include "platform/runtime/async.h"

#include "app/shell/frame/app_frame.h"
#include "app/ui_kit/deferred_paint.h"
#include "app/ui_kit/floating_messages.h"
#include "app/shell/frame/login_screen.h"
#include "app/shell/frame/tutorial_layer.h"
#include "app/tutorial/ui/quorvel_tutorial_overlay.h"
#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/sign_in.h"

#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvel_app {

QuorvelHomePage::QuorvelHomePage(HomeEnvironment environment, std::function<void(PageRegistry&)> registerPages,
                                     QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<QuorvelHomePageState>(std::move(environment))),
      _registerPages(std::move(registerPages)) {
    setObjectName(QStringLiteral("homePage"));
    _signIn = new SignIn(*_state, this);

    _progress = new QWidget;
    auto* progressLayout = new QVBoxLayout(_progress);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    // As wide as its text "Opening your workspace… 100%" needs: centred, it
    // would take only the width of a bare figure.
    spinner->setFixedWidth(240);
    spinner->setFormat(QStringLiteral("Opening your workspace… %p%"));
    spinner->setAccessibleName(QStringLiteral("Loading"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // A restored session's workspace opening: how far it has come.
    // Painted with the next frame: a paint inside the figure's signal would
    // wait for threads the opening keeps busy.
    connect(&_state->session(), &SessionState::workspaceOpeningChanged, spinner, [spinner](int percent) {
        ui_kit::changeThenUpdate(*spinner, [spinner, percent] {
            spinner->setRange(0, percent >= 0 ? 100 : 0);
            if (percent >= 0) spinner->setValue(percent);
        });
    });

    _login = new LoginScreen(*_state, *_signIn);
    // The tour leaves out the tool steps of pages this program lacks.
    _state->tutorial().setPageAvailability([this](const QString& title) {
        return frame()->registry().find(title, _state->navigation().isSpaBusiness()) != nullptr;
    });

    _stack = new QStackedLayout(this);
    _stack->addWidget(_progress);
    _stack->addWidget(_login);

    connect(&_state->messages(), &MessageCenter::messagePosted, this,
            [this](const QString& text, const MessageOptions& options) {
                if (!_messages) _messages = new FloatingMessages(this);
                _messages->show(text, options);
            });
    _state->setDialogParent(this);
    _tutorialLayer = new TutorialLayer(*_state, this);
    connect(&_state->session(), &SessionState::accessChanged, this, [this] {
        if (!_state->session().isSignedIn()) _login->clearForm();
        showCurrentScreen();
    });
    connect(&_state->session(), &SessionState::restoringSessionChanged, this, &QuorvelHomePage::showCurrentScreen);
    // Back online after an offline sign-in: the password signs the user in online.
    connect(_signIn, &SignIn::onlineSignInNeeded, this, [this](const QString& email) {
        if (findChild<OnlineSignInDialog*>()) return;
        auto* dialog = new OnlineSignInDialog(email, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            rt::startDetached(_signIn->signInOnlineAgain(dialog->password()), QStringLiteral("sign in online again"));
        });
        dialog->open();
    });
    showCurrentScreen();
}

QuorvelHomePage::~QuorvelHomePage() {
    // The pages hold references into the state: they go first.
    _state->tutorial().setPageAvailability({});
    delete _frame;
    delete _login;
}

AppFrame* QuorvelHomePage::frame() {
    if (_frame) return _frame;
    PageContext context = homePageContext(
        *_state, [this](const QString& title) { _state->navigation().selectTitle(title); },
        [this]() -> QWidget* { return window(); });
    _frame = new AppFrame(*_state, std::move(context), _registerPages);
    _stack->addWidget(_frame);
    // The overlays stay above the frame made after them.
    if (_messages) _messages->raise();
    if (_tutorialLayer && _tutorialLayer->overlay()) _tutorialLayer->overlay()->raise();
    return _frame;
}

void QuorvelHomePage::showCurrentScreen() {
    const SessionState& session = _state->session();
    if (session.isRestoringSession()) {
        _stack->setCurrentWidget(_progress);
    } else if (!session.isSignedIn()) {
        _stack->setCurrentWidget(_login);
    } else {
        _stack->setCurrentWidget(frame());
    }
    if (_messages) _messages->raise();
}

}  // namespace quorvel_app
