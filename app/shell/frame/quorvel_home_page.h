#pragma once

#include "app/page_contract/page_registry.h"
#include "app/shell/home/quorvel_home_page_state.h"

#include <QWidget>

#include <memory>

class QStackedLayout;

namespace quorvel_app {

class AppFrame;
class FloatingMessages;
class LoginScreen;
class SignIn;
class TutorialLayer;

// The only page of the main window: a progress indicator while the saved
// sign-in is checked, the sign-in screen while nobody is signed in, else the
// application frame. It owns the home state.
class QuorvelHomePage : public QWidget {
    Q_OBJECT
public:
    // `registerPages` fills the frame's page registry: registerAllPages in
    // the program, a test's own pages in tests.
    QuorvelHomePage(HomeEnvironment environment, std::function<void(PageRegistry&)> registerPages,
                      QWidget* parent = nullptr);
    ~QuorvelHomePage() override;

    QuorvelHomePageState& state() { return *_state; }
    SignIn& signIn() { return *_signIn; }
    LoginScreen* loginScreen() const { return _login; }
    // The application frame, made when first needed (a signed-in user, the
    // tour or a caller asking): the sign-in screen shows without it.
    AppFrame* frame();
    // The floating message, made at the first message (its own style sheet
    // costs the sign-in screen's first frame a millisecond): none before.
    FloatingMessages* messages() const { return _messages; }
    TutorialLayer* tutorialLayer() const { return _tutorialLayer; }

private:
    void showCurrentScreen();

    std::unique_ptr<QuorvelHomePageState> _state;
    std::function<void(PageRegistry&)> _registerPages;
    SignIn* _signIn;
    QStackedLayout* _stack;
    QWidget* _progress;
    LoginScreen* _login;
    AppFrame* _frame = nullptr;
    FloatingMessages* _messages = nullptr;
    TutorialLayer* _tutorialLayer = nullptr;
};

}  // namespace quorvel_app
