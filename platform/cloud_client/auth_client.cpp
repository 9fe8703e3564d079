#include "platform/cloud_client/auth_client.h"

#include "platform/cloud_client/home_thread.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <QTimer>

#include <algorithm>

namespace cloud_client {

namespace detail {

struct AuthSubscriber {
    std::shared_ptr<ListenRelay> relay;  // active while the subscription lasts
    std::function<void(const std::optional<AuthUser>&)> onChange;
};

// What an AuthClient shares with its running operations and streams, so that
// both may outlive the client object without touching freed memory.
struct AuthState {
    std::shared_ptr<AuthDelegate> delegate;
    QString appName;
    std::optional<AuthUser> currentUser;
    // Each stream's first event tells the start state; the two arrive apart.
    bool stateReported = false;
    bool tokenReported = false;
    // Held weakly: an awaiting coroutine destroyed before the start (a time-out)
    // must not be resumed.
    std::vector<std::weak_ptr<Completion>> startWaiters;
    std::vector<AuthSubscriber> stateSubscribers;
    std::vector<AuthSubscriber> tokenSubscribers;
    std::shared_ptr<ListenRelay> stateStream;
    std::shared_ptr<ListenRelay> tokenStream;

    // An event of one of the streams, on the client's thread.
    void report(bool stateEvent, const std::optional<AuthUser>& user) {
        currentUser = user;
        (stateEvent ? stateReported : tokenReported) = true;
        if (stateReported && tokenReported)
            for (const auto& weak : std::exchange(startWaiters, {}))
                if (auto waiter = weak.lock()) waiter->finish();
        auto& subscribers = stateEvent ? stateSubscribers : tokenSubscribers;
        subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                         [](const AuthSubscriber& s) { return !s.relay->isActive(); }),
                          subscribers.end());
        // A callback may subscribe or cancel; it works on a copy.
        const auto current = subscribers;
        for (const auto& subscriber : current)
            if (subscriber.relay->isActive()) subscriber.onChange(user);
    }
};

}  // namespace detail

namespace {

using detail::AuthState;
using detail::ListenRelay;
using detail::onCallerThread;

using Register = std::unique_ptr<ListenHandle> (AuthDelegate::*)(QString, AuthUserCallback);

std::shared_ptr<ListenRelay> startStream(const std::shared_ptr<AuthState>& state, Register registerListener,
                                         bool stateEvents) {
    auto relay = ListenRelay::create();
    std::weak_ptr<AuthState> weakState = state;
    std::weak_ptr<ListenRelay> weakRelay = relay;
    try {
        relay->setHandle(((*state->delegate).*registerListener)(
            state->appName, [weakState, weakRelay, stateEvents](const std::optional<AuthUser>& user) {
                if (auto relay = weakRelay.lock()) {
                    relay->post([weakState, stateEvents, user] {
                        if (auto state = weakState.lock()) state->report(stateEvents, user);
                    });
                }
            }));
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("listen to the sign-in changes of %1").arg(state->appName), error);
    }
    return relay;
}

Subscription subscribe(std::vector<detail::AuthSubscriber>& subscribers,
                       std::function<void(const std::optional<AuthUser>&)> onChange) {
    auto relay = ListenRelay::create();
    subscribers.push_back({relay, std::move(onChange)});
    return Subscription(relay);
}

// The answer of an operation that changes the current user, on the caller's
// thread once what is already queued there has run. The sign-in listeners'
// events reach the client through that queue, one turn after they arrive,
// while an answer resumes at once; the host sends the answer after the events
// of every change made before it. Applied behind them, the answer's user is
// never overwritten by an older event.
template <typename T>
QCoro::Task<T> answerBehindEvents(QCoro::Task<T> task) {
    QObject context;
    const detail::QueuedOn behind{&context};
    if constexpr (std::is_void_v<T>) {
        co_await onCallerThread(std::move(task));
        co_await behind;
    } else {
        T answer = co_await onCallerThread(std::move(task));
        co_await behind;
        co_return answer;
    }
}

void requireUser(const AuthState& state) {
    if (!state.currentUser)
        throw rt::CloudException(QStringLiteral("no-current-user"), QStringLiteral("No user is currently signed in."),
                                 kAuthPlugin);
}

}  // namespace

AuthClient::AuthClient(std::shared_ptr<AuthDelegate> delegate, QString appName, std::optional<AuthUser> initialUser)
    : _state(std::make_shared<AuthState>()) {
    _state->delegate = std::move(delegate);
    _state->appName = std::move(appName);
    _state->currentUser = std::move(initialUser);
    _state->stateStream = startStream(_state, &AuthDelegate::registerAuthStateListener, true);
    _state->tokenStream = startStream(_state, &AuthDelegate::registerIdTokenListener, false);
}

AuthClient::~AuthClient() {
    // Whoever still waits for the first sign-in state learns that it will not
    // come, from the event loop, once what is being torn down has gone.
    if (auto waiters = std::exchange(_state->startWaiters, {}); !waiters.empty()) {
        QTimer::singleShot(0, [waiters = std::move(waiters)] {
            for (const auto& weak : waiters)
                if (auto waiter = weak.lock())
                    waiter->finish(std::make_exception_ptr(rt::CloudException(
                        QStringLiteral("cancelled"),
                        QStringLiteral("The sign-in service closed before it reported the signed-in user."),
                        kAuthPlugin)));
        });
    }
    _state->stateStream->cancel();
    _state->tokenStream->cancel();
    for (auto& subscriber : _state->stateSubscribers) subscriber.relay->cancel();
    for (auto& subscriber : _state->tokenSubscribers) subscriber.relay->cancel();
}

const QString& AuthClient::appName() const { return _state->appName; }

const std::optional<AuthUser>& AuthClient::currentUser() const { return _state->currentUser; }

Subscription AuthClient::authStateChanges(std::function<void(const std::optional<AuthUser>&)> onChange) {
    return subscribe(_state->stateSubscribers, std::move(onChange));
}

Subscription AuthClient::idTokenChanges(std::function<void(const std::optional<AuthUser>&)> onChange) {
    return subscribe(_state->tokenSubscribers, std::move(onChange));
}

QCoro::Task<std::optional<AuthUser>> AuthClient::firstAuthState() {
    // Both streams' start events, not only the sign-in state's: a start event
    // of the token stream that came later would reach subscribers made after
    // this answer as a change, behind changes that happened since.
    auto state = _state;
    if (!state->stateReported || !state->tokenReported) {
        auto completion = std::make_shared<detail::Completion>();
        state->startWaiters.push_back(completion);
        co_await *completion;
        if (completion->error) std::rethrow_exception(completion->error);
    }
    // A named copy: QCoro moves from the expression of a co_return.
    std::optional<AuthUser> user = state->currentUser;
    co_return user;
}

QCoro::Task<UserCredential> AuthClient::signInWithEmailAndPassword(QString email, QString password) {
    auto state = _state;
    UserCredential credential = co_await answerBehindEvents(
        state->delegate->signInWithEmailAndPassword(state->appName, std::move(email), std::move(password)));
    if (credential.user) state->currentUser = credential.user;
    co_return credential;
}

QCoro::Task<UserCredential> AuthClient::createUserWithEmailAndPassword(QString email, QString password) {
    auto state = _state;
    UserCredential credential = co_await answerBehindEvents(
        state->delegate->createUserWithEmailAndPassword(state->appName, std::move(email), std::move(password)));
    if (credential.user) state->currentUser = credential.user;
    co_return credential;
}

QCoro::Task<> AuthClient::signOut() {
    auto state = _state;
    co_await answerBehindEvents(state->delegate->signOut(state->appName));
    state->currentUser.reset();
}

QCoro::Task<> AuthClient::sendPasswordResetEmail(QString email) {
    auto state = _state;
    co_await onCallerThread(state->delegate->sendPasswordResetEmail(state->appName, std::move(email)));
}

QCoro::Task<> AuthClient::sendEmailVerification() {
    auto state = _state;
    requireUser(*state);
    co_await onCallerThread(state->delegate->sendEmailVerification(state->appName));
}

QCoro::Task<AuthUser> AuthClient::updateDisplayName(QString displayName) {
    UserProfileChange change;
    change.displayName = std::move(displayName);
    change.displayNameChanged = true;
    return updateProfile(std::move(change));
}

QCoro::Task<AuthUser> AuthClient::updateProfile(UserProfileChange change) {
    auto state = _state;
    requireUser(*state);
    AuthUser user = co_await answerBehindEvents(state->delegate->updateProfile(state->appName, std::move(change)));
    state->currentUser = user;
    co_return user;
}

QCoro::Task<> AuthClient::deleteUser() {
    auto state = _state;
    requireUser(*state);
    co_await answerBehindEvents(state->delegate->deleteUser(state->appName));
    state->currentUser.reset();
}

}  // namespace cloud_client
