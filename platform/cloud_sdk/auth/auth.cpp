/*
 * Answers account requests against a local database file and tells listeners who is signed in. The
 * public User and Auth methods are thin: they forward to a shared AuthCore, whose run() queues a
 * body on the worker thread and returns a future. execute() then opens the store, runs the body
 * and turns what it throws into a failed future. Sign-ins end in commitSignIn(), sign-outs in
 * clearCurrentLocked(); both change _current under _mutex, publish the user to the App and queue
 * listener calls. restore() is posted first, so operations find the saved sign-in settled.
 */
#include "platform/cloud_sdk/auth/auth.h"

#include "platform/cloud_sdk/auth/account_rules.h"
#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "platform/cloud_sdk/auth/password_hash.h"
#include "platform/cloud_sdk/auth/saved_sign_in.h"
#include "platform/cloud_sdk/callback_queue.h"
#include "platform/cloud_sdk/storage.h"
#include "platform/runtime/logger.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace cloud_sdk::auth {

namespace detail {

using cloud_sdk::detail::CallbackQueue;
using cloud_sdk::detail::Promise;
using cloud_sdk::detail::WorkCounter;

// Which Auths a listener is added to, so that its destructor can remove it.
struct ListenerBookkeeping {
    std::mutex mutex;
    std::vector<std::weak_ptr<AuthCore>> cores;

    // Adding a core twice changes nothing. addListener() and removeListener() release the core's
    // _mutex before they come here, so the two locks are not nested.
    void add(const std::shared_ptr<AuthCore>& core) {
        std::lock_guard lock(mutex);
        for (const auto& known : cores)
            if (known.lock() == core) return;
        cores.push_back(core);
    }
    void remove(const AuthCore* core) {
        std::lock_guard lock(mutex);
        cores.erase(std::remove_if(cores.begin(), cores.end(),
                                   [&](const std::weak_ptr<AuthCore>& known) {
                                       auto locked = known.lock();
                                       return !locked || locked.get() == core;
                                   }),
                    cores.end());
    }
    // Returns strong references in a copy. detach() calls removeListener() on each, which comes
    // back into remove() and takes this mutex again, so walking the list under the lock would
    // deadlock. Cores already destroyed are left out.
    std::vector<std::shared_ptr<AuthCore>> all() {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<AuthCore>> result;
        for (const auto& known : cores)
            if (auto locked = known.lock()) result.push_back(std::move(locked));
        return result;
    }
};

namespace {

// The number passes through unchanged, so the ErrorCode of a future from this service carries an
// AuthError value.
ErrorCode toFutureCode(AuthError code) { return static_cast<ErrorCode>(static_cast<int>(code)); }

// Gives a future that has already failed, for calls refused before anything is queued. The promise
// gets no queue of its own, and an empty message is replaced by the standard text for the code.
template <typename T>
Future<T> failedFuture(AuthError code, const QString& message = QString()) {
    Promise<T> promise(nullptr);
    promise.fail(toFutureCode(code), message.isEmpty() ? authErrorMessage(code) : message);
    return promise.future();
}

const QString kPasswordProvider = QStringLiteral("password");

// How long a request of the document database waits for its user's token to be renewed.
constexpr std::chrono::seconds kTokenRenewalWait{10};

}  // namespace

// The state of one Auth. Operations run one at a time on the worker thread
// (the "server" side, which owns the SQLite connection); listener and future
// callbacks run on the callback thread. `_mutex` guards what both threads and
// callers share: the current user, the listeners and the test switches.
class AuthCore : public std::enable_shared_from_this<AuthCore> {
public:
    // Fills in what the settings leave open and works out the file paths, but posts nothing:
    // shared_from_this() does not work until a shared_ptr owns the core, which is why start() is a
    // separate step.
    AuthCore(Auth* owner, App* app, AuthSettings settings)
        : _owner(owner), _app(app), _settings(std::move(settings)) {
        if (!_settings.clock) _settings.clock = std::make_shared<rt::SystemClock>();
        if (!_settings.random) _settings.random = std::make_shared<rt::SecureRandom>();
        _cloudDir = _settings.cloudDir.isEmpty() ? cloud_sdk::detail::cloudDirectory() : _settings.cloudDir;
        _projectId = app->options().projectId;
        _databasePath = AuthStore::projectFile(_cloudDir, _projectId);
        const QString terminalDir =
            _settings.terminalDir.isEmpty() ? saved_sign_in::terminalDirectory() : _settings.terminalDir;
        _savedPath = saved_sign_in::path(terminalDir, _projectId, app->name());
        // Earlier builds kept it in the shared cloud folder, where every terminal
        // restarted as whoever signed in last on any of them.
        _sharedSavedPath = saved_sign_in::path(_cloudDir, _projectId, app->name());
        // One counter serves both queues, so waitForIdle() covers an operation as well as the
        // callbacks it posts.
        _counter = std::make_shared<WorkCounter>();
        _worker = CallbackQueue::create(_counter);
        _callbacks = CallbackQueue::create(_counter);
    }

    // Must come before any operation is queued: restore() is then the worker's first task, and the
    // operations behind it see the restored _current.
    void start() {
        _worker->post([self = shared_from_this()] { self->restore(); });
    }

    // The order matters. _stopped makes run() refuse new operations; the worker stops before the
    // callback queue because its operations post there; the store is closed after the worker, the
    // thread that uses it, has been stopped. _owner is cleared last, and callListener() skips its
    // listener once that is null.
    void shutdown() {
        {
            std::lock_guard lock(_mutex);
            _stopped = true;
        }
        _worker->stop();
        _callbacks->stop();
        _store.reset();
        std::lock_guard lock(_mutex);
        _owner = nullptr;
    }

    const QString& cloudDir() const { return _cloudDir; }
    const QString& databasePath() const { return _databasePath; }

    // ---- current user ----------------------------------------------------------

    User currentUser() {
        // Inside a listener call the answer comes from the delivered snapshot, without locking.
        // The check on core lets a callback that asks a different Auth get that one's live state.
        // Everyone else blocks until the saved sign-in is restored, except the worker thread.
        if (auto* delivering = tDelivering; delivering && delivering->core == this)
            return delivering->user ? User(shared_from_this(), *delivering->user) : User();
        std::unique_lock lock(_mutex);
        waitRestored(lock);
        return _current ? User(shared_from_this(), dataOf(_current->stored)) : User();
    }

    // Takes effect before it returns: _current, the App's user and the saved sign-in are cleared
    // under the lock on the caller's thread, not on the worker. An operation running on the worker
    // at that moment can therefore lose its user halfway, and has to look at _current again before
    // changing it. With nobody signed in this does nothing.
    void signOut() {
        QString sessionHash;
        {
            std::unique_lock lock(_mutex);
            waitRestored(lock);
            if (!_current) return;
            sessionHash = _current->sessionHash;
            clearCurrentLocked();
        }
        // Ending the session on the service side needs no answer; a session id
        // nobody holds any more is harmless if this does not get through.
        postHousekeeping([sessionHash](AuthStore& store) { store.deleteSession(sessionHash); });
    }

    // ---- accounts -------------------------------------------------------------

    Future<AuthResult> createUser(const QString& email, const QString& password) {
        return run<AuthResult>(QStringLiteral("createUserWithEmailAndPassword"), [=, this](Promise<AuthResult>& promise) {
            if (!account_rules::isValidEmail(email)) throw AuthFailure(AuthError::InvalidEmail);
            if (!account_rules::isStrongEnough(password)) throw AuthFailure(AuthError::WeakPassword);
            // Hashed before the transaction, since the deliberately slow hash would otherwise hold
            // the write lock against other processes.
            const QString hash = hashPassword(password);
            StoredUser user;
            user.email = email.toLower();
            user.createdAt = user.lastSignInAt = nowMs();
            user.providers.push_back({kPasswordProvider, user.email});
            _store->transaction([&] {
                // Asked in the same transaction as the insert, so two processes registering one
                // address at the same time cannot both find it free.
                if (_store->userByEmail(user.email)) throw AuthFailure(AuthError::EmailAlreadyInUse);
                user.uid = newUid();
                _store->insertUser(user, hash);
            });
            commitSignIn(user, kPasswordProvider, promise);
        });
    }

    Future<AuthResult> signInWithEmail(const QString& email, const QString& password,
                                       const QString& operation = QStringLiteral("signInWithEmailAndPassword")) {
        return run<AuthResult>(operation, [=, this](Promise<AuthResult>& promise) {
            StoredUser user = checkPassword(email, password);
            // Only the sign-in time changes, and the account is read again under
            // the write lock: what another process changed since the check stays.
            _store->transaction([&] {
                std::optional<StoredUser> current = _store->userById(user.uid);
                // The account may have been deleted or disabled while the password was being
                // verified, so both are tested again.
                if (!current) throw AuthFailure(AuthError::UserNotFound);
                if (current->disabled) throw AuthFailure(AuthError::UserDisabled);
                user = std::move(*current);
                user.lastSignInAt = nowMs();
                _store->setLastSignIn(user.uid, user.lastSignInAt);
            });
            commitSignIn(user, kPasswordProvider, promise);
        });
    }

    Future<AuthResult> signInAnonymously() {
        return run<AuthResult>(QStringLiteral("signInAnonymously"), [=, this](Promise<AuthResult>& promise) {
            {
                // An anonymous user who signs in anonymously again keeps the same account and
                // session; without this, each call would leave an abandoned account behind.
                std::lock_guard lock(_mutex);
                if (_current && _current->stored.anonymous) {
                    promise.succeed(AuthResult{userLocked(), {}, {}});
                    return;
                }
            }
            StoredUser user;
            user.anonymous = true;
            user.createdAt = user.lastSignInAt = nowMs();
            _store->transaction([&] {
                user.uid = newUid();
                // An empty hash marks an account without a password; checkPassword() refuses it as
                // a wrong password before any verification.
                _store->insertUser(user, QString());
            });
            commitSignIn(user, QString(), promise);
        });
    }

    Future<AuthResult> signInWithCustomToken(const QString& token) {
        return run<AuthResult>(QStringLiteral("signInWithCustomToken"), [=, this](Promise<AuthResult>& promise) {
            // The token is looked up by its hash, and an empty one is refused without asking the
            // store. The store answers with a uid; if no account has it yet, one is created under
            // exactly that uid, so a later token for the same uid finds it again.
            const auto uid = token.isEmpty() ? std::nullopt : _store->customTokenUid(tokenHash(token), nowMs());
            if (!uid) throw AuthFailure(AuthError::InvalidCustomToken);
            StoredUser user;
            _store->transaction([&] {
                if (auto existing = _store->userById(*uid)) {
                    user = *existing;
                } else {
                    user.uid = *uid;
                    user.createdAt = nowMs();
                    _store->insertUser(user, QString());
                }
                if (user.disabled) throw AuthFailure(AuthError::UserDisabled);
                user.lastSignInAt = nowMs();
                _store->saveUser(user);
            });
            commitSignIn(user, QString(), promise);
        });
    }

    Future<AuthResult> signInWithCredential(const Credential& credential, const QString& operation) {
        // E-mail credentials take the normal password path, but under the caller's operation name,
        // which logging and injected errors go by. Other kinds are queued too, so their refusal
        // arrives through the future like any other result.
        if (credential.kind() == Credential::Kind::EmailPassword)
            return signInWithEmail(credential._email, credential._secret, operation);
        return run<AuthResult>(operation, [=](Promise<AuthResult>&) { refuseCredential(credential); });
    }

    Future<AuthResult> signInWithProvider() {
        return run<AuthResult>(QStringLiteral("signInWithProvider"), [](Promise<AuthResult>&) {
            throw AuthFailure(AuthError::OperationNotAllowed,
                              QStringLiteral("Sign-in with a federated provider is not supported on this platform."));
        });
    }

    Future<std::vector<QString>> fetchProviders(const QString& email) {
        return run<std::vector<QString>>(QStringLiteral("fetchProvidersForEmail"),
                                         [=, this](Promise<std::vector<QString>>& promise) {
                                             if (!account_rules::isValidEmail(email))
                                                 throw AuthFailure(AuthError::InvalidEmail);
                                             std::vector<QString> providers;
                                             if (auto user = _store->userByEmail(email))
                                                 for (const auto& provider : user->providers)
                                                     providers.push_back(provider.providerId);
                                             promise.succeed(std::move(providers));
                                         });
    }

    Future<void> sendPasswordResetEmail(const QString& email) {
        return run<void>(QStringLiteral("sendPasswordResetEmail"), [=, this](Promise<void>& promise) {
            if (!account_rules::isValidEmail(email)) throw AuthFailure(AuthError::InvalidEmail);
            auto user = _store->userByEmail(email);
            if (!user) throw AuthFailure(AuthError::UserNotFound);
            sendMail(*user, ActionOperation::PasswordReset, user->email, QString(),
                     _settings.passwordResetCodeLifetime);
            promise.succeed();
        });
    }

    // ---- the current user's operations ------------------------------------------

    Future<void> deleteUser(const QString& uid) {
        return run<void>(QStringLiteral("deleteUser"), [=, this](Promise<void>& promise) {
            // From here on the checks and the database work use this copy and need no lock. The
            // uid is compared once more below, since the user may have signed out in the meantime.
            const CurrentUser current = requireCurrent(uid);
            requireRecentLogin(current);
            _store->transaction([&] { _store->deleteUser(uid); });
            std::lock_guard lock(_mutex);
            if (_current && _current->stored.uid == uid) clearCurrentLocked();
            promise.succeed();
        });
    }

    // Returns the token in memory while isFresh() holds, and otherwise checks the session in the
    // store and issues a new one. It is queued with needsNetwork false so that a fresh token is
    // still available offline; requireNetwork() runs once a renewal is needed.
    Future<QString> getToken(const QString& uid, bool forceRefresh) {
        return run<QString>(
            QStringLiteral("getToken"),
            [=, this](Promise<QString>& promise) {
                const CurrentUser current = requireCurrent(uid);
                if (!forceRefresh && isFresh(current)) {
                    promise.succeed(current.idToken);
                    return;
                }
                requireNetwork();
                StoredUser user = validateSession(current);
                const IssuedToken issued = issueIdToken(uid);
                std::lock_guard lock(_mutex);
                // signOut() may have cleared _current on another thread during the store work; the
                // new token must not be handed out then.
                if (!_current || _current->sessionHash != current.sessionHash)
                    throw AuthFailure(AuthError::NoSignedInUser);
                _current->stored = user;
                _current->idToken = issued.token;
                _current->idTokenExpiresAt = issued.expiresAt;
                notifyLocked(false, true);
                promise.succeed(issued.token);
            },
            false);
    }

    // The current ID token of `uid`, renewed first when it is about to expire
    // (as getToken does); empty once `uid` is no longer signed in. Called on
    // the document database's threads, never on this service's own.
    QString idTokenFor(const QString& uid) {
        {
            std::lock_guard lock(_mutex);
            if (!_current || _current->stored.uid != uid) return {};
            // Waiting on the worker thread would block the very thread that has to run getToken(),
            // so this service's own threads get the token as it is, fresh or not. Once stopped,
            // run() would refuse the renewal anyway.
            if (isFresh(*_current) || _stopped || _worker->isCurrentThread() || _callbacks->isCurrentThread())
                return _current->idToken;
        }
        // Called with _mutex released, because run() locks it on this same thread.
        const Future<QString> renewed = getToken(uid, false);
        if (renewed.wait(kTokenRenewalWait) && renewed.result()) return *renewed.result();
        // The renewal failed or took longer than the wait, so the token held now is returned, even
        // if it has expired. The uid is compared again, since the user may have changed during the
        // wait.
        std::lock_guard lock(_mutex);
        return _current && _current->stored.uid == uid ? _current->idToken : QString();
    }

    // Gives the current account a password while keeping its uid, session and ID token, so an
    // anonymous user becomes a permanent one without a new sign-in. Listeners are not told, since
    // neither the uid nor the token changes.
    Future<AuthResult> linkWithCredential(const QString& uid, const Credential& credential) {
        return run<AuthResult>(QStringLiteral("linkWithCredential"), [=, this](Promise<AuthResult>& promise) {
            const CurrentUser current = requireCurrent(uid);
            if (credential.kind() != Credential::Kind::EmailPassword) refuseCredential(credential);
            const QString email = credential._email.toLower();
            if (!account_rules::isValidEmail(email)) throw AuthFailure(AuthError::InvalidEmail);
            if (!account_rules::isStrongEnough(credential._secret)) throw AuthFailure(AuthError::WeakPassword);
            const QString hash = hashPassword(credential._secret);
            StoredUser user;
            _store->transaction([&] {
                auto stored = _store->userById(uid);
                if (!stored) throw AuthFailure(AuthError::UserNotFound);
                user = *stored;
                // Judged on the row read inside this transaction, as another process may have
                // linked a password or taken the address since the operation began.
                if (user.hasProvider(kPasswordProvider)) throw AuthFailure(AuthError::ProviderAlreadyLinked);
                if (auto other = _store->userByEmail(email); other && other->uid != uid)
                    throw AuthFailure(AuthError::EmailAlreadyInUse);
                user.email = email;
                user.anonymous = false;
                user.providers.push_back({kPasswordProvider, email});
                _store->saveUser(user);
                _store->setPasswordHash(uid, hash);
            });
            std::lock_guard lock(_mutex);
            // Both calls cope with a user who has signed out meanwhile: the update is skipped, and
            // the result is built from the local copy.
            updateStoredLocked(user);
            promise.succeed(AuthResult{userLocked(uid, user), {kPasswordProvider, {}, {}}, {}});
        });
    }

    Future<AuthResult> refuseProvider(const QString& operation) {
        return run<AuthResult>(operation, [](Promise<AuthResult>&) {
            throw AuthFailure(AuthError::OperationNotAllowed,
                              QStringLiteral("Federated providers are not supported on this platform."));
        });
    }

    Future<AuthResult> reauthenticate(const QString& uid, const Credential& credential, const QString& operation) {
        return run<AuthResult>(operation, [=, this](Promise<AuthResult>& promise) {
            const CurrentUser current = requireCurrent(uid);
            if (credential.kind() != Credential::Kind::EmailPassword) refuseCredential(credential);
            // The address is compared before the password is tried, so a credential of another
            // account is refused without counting as a failed sign-in.
            if (current.stored.email.isEmpty() ||
                current.stored.email.compare(credential._email, Qt::CaseInsensitive) != 0)
                throw AuthFailure(AuthError::UserMismatch);
            StoredUser user = checkPassword(credential._email, credential._secret);
            if (user.uid != uid) throw AuthFailure(AuthError::UserMismatch);
            const std::int64_t now = nowMs();
            // The time goes to the session row as well as to _current, so a proof given shortly
            // before a restart still counts as recent: restore() reads it back.
            _store->setSessionAuthenticated(current.sessionHash, now);
            std::lock_guard lock(_mutex);
            if (_current && _current->stored.uid == uid) {
                _current->authenticatedAt = now;
                _current->stored = user;
            }
            promise.succeed(AuthResult{userLocked(uid, user), {kPasswordProvider, {}, {}}, {}});
        });
    }

    // Fetches the account from the store again. A missing or disabled account also ends the local
    // sign-in, while a good one replaces the copy in _current without telling the listeners.
    // Whether the session still exists is not asked here; validateSession() does that when a token
    // is renewed.
    Future<void> reload(const QString& uid) {
        return run<void>(QStringLiteral("reload"), [=, this](Promise<void>& promise) {
            const CurrentUser current = requireCurrent(uid);
            auto user = _store->userById(uid);
            if (!user) {
                dropSession(current.sessionHash);
                throw AuthFailure(AuthError::UserNotFound);
            }
            if (user->disabled) {
                dropSession(current.sessionHash);
                throw AuthFailure(AuthError::UserDisabled);
            }
            std::lock_guard lock(_mutex);
            updateStoredLocked(*user);
            promise.succeed();
        });
    }

    Future<void> sendEmailVerification(const QString& uid) {
        return run<void>(QStringLiteral("sendEmailVerification"), [=, this](Promise<void>& promise) {
            requireCurrent(uid);
            // Read from the store, not from _current, because the code is tied to the address
            // recorded with it, and find() in action_codes refuses it if the account's address
            // differs by then.
            auto user = _store->userById(uid);
            if (!user) throw AuthFailure(AuthError::UserNotFound);
            if (user->email.isEmpty()) throw AuthFailure(AuthError::MissingEmail);
            sendMail(*user, ActionOperation::VerifyEmail, user->email, QString(), _settings.verifyEmailCodeLifetime);
            promise.succeed();
        });
    }

    Future<void> verifyBeforeUpdateEmail(const QString& uid, const QString& newEmail) {
        return run<void>(QStringLiteral("sendEmailVerificationBeforeUpdatingEmail"), [=, this](Promise<void>& promise) {
            requireCurrent(uid);
            if (!account_rules::isValidEmail(newEmail)) throw AuthFailure(AuthError::InvalidEmail);
            auto user = _store->userById(uid);
            if (!user) throw AuthFailure(AuthError::UserNotFound);
            if (auto other = _store->userByEmail(newEmail); other && other->uid != uid)
                throw AuthFailure(AuthError::EmailAlreadyInUse);
            // The mail goes to the new address, while sendMail() records the current one with the
            // code. For a change from A to B, the mail reaches B and the stored code holds email A
            // and newEmail B. The account keeps A until action_codes::apply() carries the code
            // out.
            sendMail(*user, ActionOperation::VerifyAndChangeEmail, newEmail.toLower(), newEmail.toLower(),
                     _settings.verifyEmailCodeLifetime);
            promise.succeed();
        });
    }

    Future<AuthResult> unlink(const QString& uid, const QString& providerId) {
        return run<AuthResult>(QStringLiteral("unlink"), [=, this](Promise<AuthResult>& promise) {
            requireCurrent(uid);
            StoredUser user;
            _store->transaction([&] {
                auto stored = _store->userById(uid);
                if (!stored) throw AuthFailure(AuthError::UserNotFound);
                user = *stored;
                if (!user.hasProvider(providerId)) throw AuthFailure(AuthError::NoSuchProvider);
                user.providers.erase(std::remove_if(user.providers.begin(), user.providers.end(),
                                                    [&](const StoredProvider& p) { return p.providerId == providerId; }),
                                     user.providers.end());
                _store->saveUser(user);
                // checkPassword() goes by the hash, not by the provider list, so leaving the hash
                // in place would keep the old password working.
                if (providerId == kPasswordProvider) _store->setPasswordHash(uid, QString());
            });
            std::lock_guard lock(_mutex);
            updateStoredLocked(user);
            promise.succeed(AuthResult{userLocked(uid, user), {}, {}});
        });
    }

    Future<void> updatePassword(const QString& uid, const QString& password) {
        return run<void>(QStringLiteral("updatePassword"), [=, this](Promise<void>& promise) {
            const CurrentUser current = requireCurrent(uid);
            if (!account_rules::isStrongEnough(password)) throw AuthFailure(AuthError::WeakPassword);
            requireRecentLogin(current);
            const QString hash = hashPassword(password);
            StoredUser user;
            _store->transaction([&] {
                auto stored = _store->userById(uid);
                if (!stored) throw AuthFailure(AuthError::UserNotFound);
                user = *stored;
                // A password sign-in finds its account by address, so an account without one, such
                // as an anonymous user, must link an e-mail credential first.
                if (user.email.isEmpty()) throw AuthFailure(AuthError::MissingEmail);
                if (!user.hasProvider(kPasswordProvider)) user.providers.push_back({kPasswordProvider, user.email});
                _store->saveUser(user);
                _store->setPasswordHash(uid, hash);
                // Other devices must sign in with the new password.
                _store->deleteSessionsOf(uid, current.sessionHash);
            });
            // The session that made the change survives and gets a new ID token at once; the
            // deleted ones fail in validateSession() at their next renewal.
            const IssuedToken issued = issueIdToken(uid);
            std::lock_guard lock(_mutex);
            if (!_current || _current->stored.uid != uid) throw AuthFailure(AuthError::NoSignedInUser);
            _current->stored = user;
            _current->idToken = issued.token;
            _current->idTokenExpiresAt = issued.expiresAt;
            notifyLocked(false, true);
            promise.succeed();
        });
    }

    Future<User> updatePhoneNumber() {
        return run<User>(QStringLiteral("updatePhoneNumberCredential"), [](Promise<User>&) {
            throw AuthFailure(AuthError::OperationNotAllowed,
                              QStringLiteral("Phone numbers cannot be verified on this platform."));
        });
    }

    Future<void> updateProfile(const QString& uid, const UserProfile& profile) {
        return run<void>(QStringLiteral("updateUserProfile"), [=, this](Promise<void>& promise) {
            requireCurrent(uid);
            StoredUser user;
            // The row is read and written in one transaction, so changes another process made to
            // other fields are carried over instead of being overwritten from the copy in
            // _current.
            _store->transaction([&] {
                auto stored = _store->userById(uid);
                if (!stored) throw AuthFailure(AuthError::UserNotFound);
                user = *stored;
                // An unset field means leave it alone; one that is set but empty clears the value.
                if (profile.displayName) user.displayName = *profile.displayName;
                if (profile.photoUrl) user.photoUrl = *profile.photoUrl;
                _store->saveUser(user);
            });
            std::lock_guard lock(_mutex);
            updateStoredLocked(user);
            promise.succeed();
        });
    }

    // ---- settings and test hooks ---------------------------------------------------

    void setLanguageCode(const QString& code) {
        std::lock_guard lock(_mutex);
        _languageCode = code;
    }
    QString languageCode() const {
        std::lock_guard lock(_mutex);
        return _languageCode;
    }
    void useEmulator(const QString& host, int port) {
        std::lock_guard lock(_mutex);
        _emulatorHost = host;
        _emulatorPort = port;
    }
    void setNetworkEnabled(bool enabled) {
        std::lock_guard lock(_mutex);
        _networkEnabled = enabled;
    }
    void setOperationDelay(std::chrono::milliseconds delay) {
        std::lock_guard lock(_mutex);
        _delay = delay;
    }
    // Queues an error for one later operation: execute() takes the first entry whose name matches
    // and removes it, so it strikes once. An empty operation name matches whichever operation runs
    // next.
    void injectError(const QString& operation, AuthError code, const QString& message) {
        std::lock_guard lock(_mutex);
        _injected.push_back({operation, code, message});
    }
    bool waitForIdle(std::chrono::milliseconds timeout) { return _counter->waitIdle(timeout); }

    // ---- listeners ------------------------------------------------------------

    template <typename L>
    void addListener(L* listener) {
        // Adding a listener that is already in the list does nothing. Registering it and choosing
        // between a delivery now and one from restore() happen under one lock, so the starting
        // state is neither missed nor sent twice.
        if (!listener) return;
        {
            std::lock_guard lock(_mutex);
            auto& list = listeners<L>();
            if (std::find(list.begin(), list.end(), listener) != list.end()) return;
            list.push_back(listener);
            // The first call tells the listener the state it starts from; before
            // the saved sign-in is restored that state is not known yet.
            if (_restored)
                postDelivery(snapshotLocked(), targeted(listener));
            else
                pendingInitial<L>().push_back(listener);
        }
        listener->_bookkeeping->add(shared_from_this());
    }

    template <typename L>
    void removeListener(L* listener) {
        // Called from a thread other than the callback thread, this returns when the listener is
        // not running and will not be called again: callListener() looks it up in the list before
        // the call, and the wait covers a call already under way.
        if (!listener) return;
        {
            std::unique_lock lock(_mutex);
            auto& list = listeners<L>();
            list.erase(std::remove(list.begin(), list.end(), listener), list.end());
            auto& pending = pendingInitial<L>();
            pending.erase(std::remove(pending.begin(), pending.end(), listener), pending.end());
            // A listener may remove itself from inside its callback; waiting there would mean
            // waiting for its own return.
            if (!_callbacks->isCurrentThread())
                _listenerDone.wait(lock, [&] { return _running != static_cast<const void*>(listener); });
        }
        listener->_bookkeeping->remove(this);
    }

private:
    // The signed-in user as this process knows it. restore() fills it by position, so a new field
    // or a changed order must be matched there.
    struct CurrentUser {
        StoredUser stored;
        QString sessionId;  // kept in memory and in the saved sign-in only
        QString sessionHash;
        QString idToken;
        std::int64_t idTokenExpiresAt = 0;
        std::int64_t authenticatedAt = 0;  // the last password proof
    };

    // One queued notification: the user at the moment of the change and the listeners registered
    // then, with no user meaning signed out. It holds plain pointers, so callListener() checks
    // each against the live list before using it.
    struct Delivery {
        std::optional<UserData> user;
        std::vector<AuthStateListener*> stateListeners;
        std::vector<IdTokenListener*> tokenListeners;
    };

    // While a callback runs, currentUser() reports the user of the change it
    // delivers, not whatever has happened since.
    struct Delivering {
        const AuthCore* core;
        const std::optional<UserData>& user;
    };
    static thread_local Delivering* tDelivering;

    struct InjectedError {
        QString operation;
        AuthError code;
        QString message;
    };

    // ---- running operations ----------------------------------------------------

    template <typename T, typename Body>
    Future<T> run(const QString& operation, Body body, bool needsNetwork = true) {
        {
            std::lock_guard lock(_mutex);
            // The callback thread is gone: answer through the SDK's shared one.
            if (_stopped)
                return failedFuture<T>(AuthError::Failure, QStringLiteral("The authentication service has stopped."));
        }
        Promise<T> promise(_callbacks);
        Future<T> future = promise.future();
        // The bodies capture a bare this, which stays valid because self holds the core until the
        // task is done. They capture their arguments by value, since the caller's may be gone when
        // the worker gets to them.
        _worker->post([self = shared_from_this(), operation, needsNetwork, promise, body = std::move(body)]() mutable {
            self->execute(operation, needsNetwork, promise, body);
        });
        return future;
    }

    // Runs one operation on the worker thread from start to answer. A body either completes the
    // promise or throws, and the handlers below turn the exception into a failed promise. The
    // bodies therefore need no error handling of their own, and one failed request does not end
    // the worker.
    template <typename T, typename Body>
    void execute(const QString& operation, bool needsNetwork, Promise<T>& promise, Body& body) {
        std::chrono::milliseconds delay;
        std::optional<InjectedError> injected;
        {
            std::lock_guard lock(_mutex);
            delay = _delay;
            auto it = std::find_if(_injected.begin(), _injected.end(), [&](const InjectedError& e) {
                return e.operation.isEmpty() || e.operation == operation;
            });
            if (it != _injected.end()) {
                injected = *it;
                _injected.erase(it);
            }
        }
        // Sleeps on the worker without holding _mutex, so it holds back the operations queued
        // behind this one but not signOut() or a currentUser() call from another thread.
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        try {
            if (injected) throw AuthFailure(injected->code, injected->message);
            if (needsNetwork) requireNetwork();
            openStore();
            body(promise);
        } catch (const AuthFailure& failure) {
            logOutcome(operation, authErrorName(failure.code()));
            promise.fail(toFutureCode(failure.code()), failure.message());
        } catch (const cloud_sdk::detail::DatabaseBusy& busy) {
            logOutcome(operation, QStringLiteral("busy"));
            promise.fail(toFutureCode(AuthError::Failure), busy.message());
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("run the authentication operation %1").arg(operation), error);
            promise.fail(toFutureCode(AuthError::Failure),
                         QStringLiteral("The authentication service could not complete the request."));
        }
    }

    // For store work whose outcome nobody waits for. It skips the delay, the injected errors and
    // the network switch that execute() applies; a failure is logged, and after a stop the work is
    // dropped.
    void postHousekeeping(std::function<void(AuthStore&)> work) {
        {
            std::lock_guard lock(_mutex);
            if (_stopped) return;
        }
        _worker->post([self = shared_from_this(), work = std::move(work)] {
            try {
                self->openStore();
                work(*self->_store);
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("update the account database"), error);
            }
        });
    }

    void logOutcome(const QString& operation, const QString& code) const {
        if (App::logLevel() <= LogLevel::Debug)
            rt::logDebug(QStringLiteral("auth(%1): %2 failed: %3").arg(_app->name(), operation, code));
    }

    // The account database while its path still names its file; one that
    // was removed or replaced is closed, and the file at the path opened in
    // its place, never made anew: the service cannot be reached meanwhile.
    void openStore() {
        // The first open may create the file. After a loss, a missing file raises
        // NetworkRequestFailed and _storeLost stays set, so each later operation tries again. Once
        // a file is back at the path it is opened in existingOnly mode, and the flag is cleared
        // after that open has succeeded.
        if (_store && _store->moved()) {
            _store.reset();
            _storeLost = true;
        }
        if (_store) return;
        if (_storeLost && !cloud_sdk::detail::fileIdentity(_databasePath))
            throw AuthFailure(AuthError::NetworkRequestFailed);
        _store = std::make_unique<AuthStore>(_databasePath, _storeLost ? cloud_sdk::detail::OpenMode::existingOnly
                                                                       : cloud_sdk::detail::OpenMode::createIfMissing);
        _storeLost = false;
    }

    // Locks _mutex itself, as requireCurrent() and dropSession() do, so callers must not hold it.
    void requireNetwork() const {
        std::lock_guard lock(_mutex);
        if (!_networkEnabled) throw AuthFailure(AuthError::NetworkRequestFailed);
    }

    std::int64_t nowMs() const { return _settings.clock->epochMicros() / 1000; }

    QString hashPassword(const QString& password) {
        // A mutex apart from _mutex, so that currentUser() and signOut() need not wait out a slow
        // password hash.
        std::lock_guard lock(_randomMutex);
        return password_hash::hashPassword(password, *_settings.random, _settings.passwordIterations);
    }

    QString randomToken() {
        std::lock_guard lock(_randomMutex);
        return auth::newToken(*_settings.random);
    }

    QString newUid() {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::lock_guard lock(_randomMutex);
        QString uid;
        // Uniqueness rests on chance: 62 letters and digits over 28 places give about 10^50
        // values, and the callers do not look for a clash.
        for (int i = 0; i < 28; ++i) uid.append(QLatin1Char(kAlphabet[_settings.random->nextBelow(62)]));
        return uid;
    }

    // The account behind an e-mail and password, or the refusal: throttled,
    // unknown, wrong password, disabled. Wrong passwords count towards throttling.
    StoredUser checkPassword(const QString& email, const QString& password) {
        if (!account_rules::isValidEmail(email)) throw AuthFailure(AuthError::InvalidEmail);
        const std::int64_t now = nowMs();
        const std::int64_t windowStart = now - _settings.failedSignInWindow.count();
        // Throttling comes before the password, so once the limit is reached even the right one is
        // refused until old failures leave the window. With a limit of 5, five wrong passwords are
        // recorded and the sixth attempt within the window is turned away.
        if (_store->failedSignInsSince(email, windowStart) >= _settings.maxFailedSignIns)
            throw AuthFailure(AuthError::TooManyRequests);
        auto user = _store->userByEmail(email);
        if (!user) throw AuthFailure(AuthError::UserNotFound);
        const QString hash = _store->passwordHash(user->uid);
        if (hash.isEmpty() || !password_hash::verifyPassword(password, hash)) {
            _store->transaction([&] {
                _store->pruneFailedSignIns(windowStart);
                _store->recordFailedSignIn(email, now);
            });
            throw AuthFailure(AuthError::WrongPassword);
        }
        // Tested after the password, so a wrong guess gets WrongPassword whether or not the
        // account is disabled.
        if (user->disabled) throw AuthFailure(AuthError::UserDisabled);
        _store->clearFailedSignIns(email);
        return *user;
    }

    // Marked [[noreturn]] because both paths throw; callers go on below it knowing that the
    // credential is an e-mail one. A malformed credential is reported as InvalidCredential, a
    // well-formed one of another kind as OperationNotAllowed.
    [[noreturn]] static void refuseCredential(const Credential& credential) {
        if (!credential.isValid()) throw AuthFailure(AuthError::InvalidCredential);
        throw AuthFailure(AuthError::OperationNotAllowed,
                          QStringLiteral("Sign-in with %1 is not enabled for this project.").arg(credential.provider()));
    }

    // Refuses a User handle whose account is no longer the signed-in one, since such handles
    // outlive the sign-in. The result is a copy made under the lock; signOut() can run right
    // after, so code that writes back must check _current again.
    CurrentUser requireCurrent(const QString& uid) {
        std::lock_guard lock(_mutex);
        if (!_current || _current->stored.uid != uid) throw AuthFailure(AuthError::NoSignedInUser);
        return *_current;
    }

    // Counts from the last password proof, not from the last token. With a window of 300,000 ms, a
    // proof exactly that old still passes and one a millisecond older does not.
    void requireRecentLogin(const CurrentUser& current) const {
        if (nowMs() - current.authenticatedAt > _settings.recentLoginWindow.count())
            throw AuthFailure(AuthError::RequiresRecentLogin);
    }

    // The account behind the current session, or the refusal that also signs out.
    StoredUser validateSession(const CurrentUser& current) {
        // Finds out whether the session was ended elsewhere, for instance by a password reset,
        // which deletes the account's sessions. This is how such a change reaches a process that
        // still holds the user in memory. Each refusal drops the session here before it throws, so
        // the listeners hear of the sign-out.
        auto user = _store->userById(current.stored.uid);
        if (!user) {
            dropSession(current.sessionHash);
            throw AuthFailure(AuthError::UserNotFound);
        }
        if (user->disabled) {
            dropSession(current.sessionHash);
            throw AuthFailure(AuthError::UserDisabled);
        }
        auto session = _store->session(current.sessionHash);
        if (!session || session->uid != user->uid) {
            dropSession(current.sessionHash);
            throw AuthFailure(AuthError::UserTokenExpired);
        }
        return *user;
    }

    void dropSession(const QString& sessionHash) {
        std::lock_guard lock(_mutex);
        // Compared by hash, so a refusal about one session cannot clear a different one.
        if (_current && _current->sessionHash == sessionHash) clearCurrentLocked();
    }

    // ---- ID tokens -----------------------------------------------------------------

    struct IssuedToken {
        QString token;
        std::int64_t expiresAt = 0;
    };

    // A new ID token of `uid`, recorded where the document database checks
    // the tokens its requests carry. On the worker thread.
    IssuedToken issueIdToken(const QString& uid) {
        IssuedToken issued{randomToken(), nowMs() + _settings.idTokenLifetime.count()};
        _store->insertIdToken(issued.token, uid, _settings.idTokenLifetime.count());
        return issued;
    }

    // A restored sign-in starts with a token of its own; without one (the
    // file busy) the first request that needs one asks for it.
    void restoreIdToken(CurrentUser& restored) {
        // A failure ends here and the user stays signed in with an empty token. isFresh() reads
        // that as stale, so the next getToken() issues one.
        try {
            const IssuedToken issued = issueIdToken(restored.stored.uid);
            restored.idToken = issued.token;
            restored.idTokenExpiresAt = issued.expiresAt;
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("issue the restored sign-in's ID token"), error);
        }
    }

    // Whether the user's token holds for longer than the renewal margin: a
    // token is renewed once five minutes of it remain (a quarter of a life
    // shorter than twenty minutes).
    bool isFresh(const CurrentUser& current) const {
        // A one-hour token has a margin of min(5, 15) = 5 minutes and is renewed from minute 55
        // on. For a ten-minute token it is min(5, 2.5) = 2.5 minutes, so renewal starts after 7.5.
        const std::int64_t margin = std::min<std::int64_t>(5 * 60 * 1000, _settings.idTokenLifetime.count() / 4);
        return !current.idToken.isEmpty() && current.idTokenExpiresAt - nowMs() > margin;
    }

    // The app's signed-in user and the source of its ID token, which the
    // document database's requests carry.
    void publishUserLocked() {
        // The caller holds _mutex, and setSignedInUser() takes the App's _userMutex inside it; the
        // order must stay this way round.
        if (!_current) return _app->setSignedInUser(QString(), {});
        const QString uid = _current->stored.uid;
        // Captured weakly because the App outlives an Auth that is destroyed, and a strong
        // reference would keep the core alive with it; with the core gone the source gives an
        // empty token. The uid is fixed here, so a source handed out earlier does not return the
        // token of a user who signed in later.
        _app->setSignedInUser(uid, [weak = weak_from_this(), uid] {
            const std::shared_ptr<AuthCore> core = weak.lock();
            return core ? core->idTokenFor(uid) : QString();
        });
    }

    void sendMail(const StoredUser& user, ActionOperation operation, const QString& to, const QString& newEmail,
                  std::chrono::milliseconds lifetime) {
        // The mail carries the code itself and the store just its hash, which find() in
        // action_codes recomputes from what the user brings back.
        const QString code = randomToken();
        StoredActionCode stored;
        stored.operation = operation;
        stored.uid = user.uid;
        stored.email = user.email;
        stored.newEmail = newEmail;
        stored.createdAt = nowMs();
        stored.expiresAt = stored.createdAt + lifetime.count();
        // Stored before the mail is written, so no mail goes out with a code the store has not
        // been given.
        _store->insertActionCode(tokenHash(code), stored);
        outbox::Mail mail;
        mail.projectId = _projectId;
        mail.to = to;
        mail.operation = operation;
        mail.actionCode = code;
        mail.sentAt = stored.createdAt;
        outbox::write(_cloudDir, mail);
    }

    // Starts a session for `user` and makes it the current user. The future
    // completes before the listeners hear of the change.
    void commitSignIn(const StoredUser& user, const QString& providerId, Promise<AuthResult>& promise) {
        const std::int64_t now = nowMs();
        CurrentUser next;
        next.stored = user;
        next.sessionId = randomToken();
        next.sessionHash = tokenHash(next.sessionId);
        next.authenticatedAt = now;
        // Session and first token are written before anything in memory changes, so if this
        // throws, the previous user stays signed in.
        _store->transaction([&] {
            _store->insertSession(next.sessionHash, {user.uid, now, now});
            const IssuedToken issued = issueIdToken(user.uid);
            next.idToken = issued.token;
            next.idTokenExpiresAt = issued.expiresAt;
        });
        QString replaced;
        {
            std::lock_guard lock(_mutex);
            // Signing in again as the same user tells the token listeners alone, since the uid has
            // not changed. This has to be worked out before _current is replaced, and so does the
            // old session's hash.
            const bool userChanged = !_current || _current->stored.uid != user.uid;
            if (_current) replaced = _current->sessionHash;
            _current = next;
            publishUserLocked();  // before the caller hears of the sign-in
            // If the file cannot be written, the user is merely not remembered after a restart, so
            // the sign-in itself goes on.
            try {
                saved_sign_in::write(_savedPath, {user.uid, next.sessionId});
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("remember the signed-in user"), error);
            }
            notifyLocked(userChanged, true);
            promise.succeed(AuthResult{userLocked(), {providerId, {}, {}}, {}});
        }
        // Done after the lock is released, so threads calling currentUser() do not wait for the
        // database. The old session goes even when the same user has signed in again, because each
        // sign-in makes a new one.
        if (!replaced.isEmpty()) _store->deleteSession(replaced);
    }

    // The common end of signOut(), deleteUser() and dropSession(). As with the other methods
    // ending in Locked, the caller holds _mutex, which is not recursive. _current is reset first
    // because publishUserLocked() and notifyLocked() read it: the App then gets an empty user and
    // the listeners a snapshot without one.
    void clearCurrentLocked() {
        _current.reset();
        publishUserLocked();
        saved_sign_in::remove(_savedPath);
        notifyLocked(true, true);
    }

    // Skipped when the user has signed out during the store work, so a late result does not bring
    // them back.
    void updateStoredLocked(const StoredUser& user) {
        if (_current && _current->stored.uid == user.uid) _current->stored = user;
    }

    User userLocked() { return _current ? User(shared_from_this(), dataOf(_current->stored)) : User(); }
    // The fallback lets an operation that succeeded in the store still report its user after a
    // sign-out.
    User userLocked(const QString& uid, const StoredUser& fallback) {
        if (_current && _current->stored.uid == uid) return userLocked();
        return User(shared_from_this(), dataOf(fallback));
    }

    static UserData dataOf(const StoredUser& stored) {
        UserData data;
        data.uid = stored.uid;
        data.email = stored.email;
        data.displayName = stored.displayName;
        data.photoUrl = stored.photoUrl;
        data.phoneNumber = stored.phoneNumber;
        data.isAnonymous = stored.anonymous;
        data.isEmailVerified = stored.emailVerified;
        data.metadata = {stored.createdAt, stored.lastSignInAt};
        for (const auto& provider : stored.providers) {
            UserInfo info;
            info.uid = provider.providerUid;
            info.providerId = provider.providerId;
            info.email = stored.email;
            info.displayName = stored.displayName;
            info.photoUrl = stored.photoUrl;
            info.phoneNumber = stored.phoneNumber;
            data.providerData.push_back(std::move(info));
        }
        return data;
    }

    // ---- restoring the saved sign-in -----------------------------------------------

    void restore() {
        std::optional<CurrentUser> restored;
        try {
            // Deleted without being read, so a sign-in left there by another terminal is not taken
            // over.
            saved_sign_in::remove(_sharedSavedPath);
            // Without a saved sign-in nobody is signed in, and the account
            // database can wait for the first operation (each opens it): the
            // start answers without it.
            if (auto saved = saved_sign_in::read(_savedPath)) {
                openStore();
                const QString hash = tokenHash(saved->sessionId);
                const auto session = _store->session(hash);
                // The saved uid must match the one the session belongs to; with a mismatch the
                // account is not even looked up and nobody is signed in.
                const auto user = session && session->uid == saved->uid ? _store->userById(saved->uid) : std::nullopt;
                if (user && !user->disabled) {
                    // The token starts empty with expiry 0, for restoreIdToken() to fill.
                    // authenticatedAt comes from the session, so a restart does not count as a new
                    // password proof.
                    restored = CurrentUser{*user, saved->sessionId, hash, QString(), 0, session->authenticatedAt};
                    restoreIdToken(*restored);
                } else {
                    // Removed because the store gave a definite no. After an exception, such as a
                    // busy database, the file is left in place and the next start can try again.
                    saved_sign_in::remove(_savedPath);
                }
            }
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("restore the saved sign-in"), error);
        }
        // Reached after a failure too: _restored must become true whatever happened, or
        // currentUser() would keep waiting.
        std::lock_guard lock(_mutex);
        _current = restored;
        publishUserLocked();
        _restored = true;
        _restoredChanged.notify_all();
        const auto user = snapshotLocked();
        // The waiting lists are emptied as they are read; listeners added from now on get their
        // first call straight from addListener(). Queued under the same lock, these first calls
        // run ahead of any later change.
        for (auto* listener : std::exchange(_pendingStateInitial, {})) postDelivery(user, targeted(listener));
        for (auto* listener : std::exchange(_pendingTokenInitial, {})) postDelivery(user, targeted(listener));
    }

    void waitRestored(std::unique_lock<std::mutex>& lock) {
        // The worker thread itself never waits: it is the one that restores.
        if (_worker->isCurrentThread()) return;
        _restoredChanged.wait(lock, [&] { return _restored || _stopped; });
    }

    // ---- delivering changes ----------------------------------------------------------

    std::optional<UserData> snapshotLocked() const {
        if (!_current) return std::nullopt;
        return dataOf(_current->stored);
    }

    static Delivery targeted(AuthStateListener* listener) { return Delivery{std::nullopt, {listener}, {}}; }
    static Delivery targeted(IdTokenListener* listener) { return Delivery{std::nullopt, {}, {listener}}; }

    // An operation notifies before it completes its promise: both go through
    // the callback queue, so whoever hears of the operation's end has heard of
    // its change first, and no change is heard after a later answer.
    void notifyLocked(bool state, bool token) {
        // Comes before the early return, so the App learns of the change even when there are no
        // listeners.
        publishUserLocked();
        Delivery delivery;
        if (state) delivery.stateListeners = _stateListeners;
        if (token) delivery.tokenListeners = _tokenListeners;
        if (delivery.stateListeners.empty() && delivery.tokenListeners.empty()) return;
        postDelivery(snapshotLocked(), std::move(delivery));
    }

    // Posted under `_mutex`, so deliveries run in the order of the changes.
    void postDelivery(std::optional<UserData> user, Delivery delivery) {
        delivery.user = std::move(user);
        _callbacks->post([self = shared_from_this(), delivery = std::move(delivery)] { self->deliver(delivery); });
    }

    void deliver(const Delivery& delivery) {
        // Lives on this stack frame and refers to delivery.user, which the queued task keeps until
        // deliver() returns; tDelivering must be cleared before that.
        Delivering delivering{this, delivery.user};
        tDelivering = &delivering;
        for (auto* listener : delivery.stateListeners)
            callListener(listener, [&](Auth* auth) { listener->onAuthStateChanged(auth); });
        for (auto* listener : delivery.tokenListeners)
            callListener(listener, [&](Auth* auth) { listener->onIdTokenChanged(auth); });
        tDelivering = nullptr;
    }

    // Calls one listener without holding _mutex, so that it can use the Auth from inside. The list
    // lookup and the setting of _running share one lock, which leaves removeListener() two cases:
    // the listener is already out of the list and gets skipped here, or _running names it and the
    // removal waits for _listenerDone.
    template <typename L, typename Call>
    void callListener(L* listener, const Call& call) {
        Auth* owner;
        {
            std::lock_guard lock(_mutex);
            auto& list = listeners<L>();
            if (std::find(list.begin(), list.end(), listener) == list.end() || !_owner) return;
            _running = listener;
            owner = _owner;
        }
        // An exception must not get past this point: it would leave _running set, and
        // removeListener() would go on waiting.
        try {
            call(owner);
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("run an authentication listener"), error);
        }
        {
            std::lock_guard lock(_mutex);
            _running = nullptr;
        }
        _listenerDone.notify_all();
    }

    template <typename L>
    std::vector<L*>& listeners() {
        if constexpr (std::is_same_v<L, AuthStateListener>)
            return _stateListeners;
        else
            return _tokenListeners;
    }
    template <typename L>
    std::vector<L*>& pendingInitial() {
        if constexpr (std::is_same_v<L, AuthStateListener>)
            return _pendingStateInitial;
        else
            return _pendingTokenInitial;
    }

    Auth* _owner;
    App* _app;
    AuthSettings _settings;
    QString _cloudDir;
    QString _projectId;
    QString _databasePath;
    QString _savedPath;
    QString _sharedSavedPath;
    std::shared_ptr<WorkCounter> _counter;
    std::shared_ptr<CallbackQueue> _worker;
    std::shared_ptr<CallbackQueue> _callbacks;
    std::unique_ptr<AuthStore> _store;  // worker thread only
    bool _storeLost = false;            // worker thread only: the store's file went away
    std::mutex _randomMutex;

    mutable std::mutex _mutex;
    std::condition_variable _restoredChanged;
    std::condition_variable _listenerDone;
    bool _restored = false;
    bool _stopped = false;
    std::optional<CurrentUser> _current;
    QString _languageCode;
    QString _emulatorHost;
    int _emulatorPort = 0;
    bool _networkEnabled = true;
    std::chrono::milliseconds _delay{0};
    std::vector<InjectedError> _injected;
    std::vector<AuthStateListener*> _stateListeners;
    std::vector<IdTokenListener*> _tokenListeners;
    std::vector<AuthStateListener*> _pendingStateInitial;
    std::vector<IdTokenListener*> _pendingTokenInitial;
    const void* _running = nullptr;
};

thread_local AuthCore::Delivering* AuthCore::tDelivering = nullptr;

}  // namespace detail

// ---- listeners ------------------------------------------------------------------

AuthStateListener::AuthStateListener() : _bookkeeping(std::make_shared<detail::ListenerBookkeeping>()) {}
AuthStateListener::~AuthStateListener() { detach(); }
// Can be called more than once, since removeListener() also takes the core out of _bookkeeping and
// a second call finds none left.
void AuthStateListener::detach() {
    for (const auto& core : _bookkeeping->all()) core->removeListener(this);
}

IdTokenListener::IdTokenListener() : _bookkeeping(std::make_shared<detail::ListenerBookkeeping>()) {}
IdTokenListener::~IdTokenListener() { detach(); }
void IdTokenListener::detach() {
    for (const auto& core : _bookkeeping->all()) core->removeListener(this);
}

// ---- User -----------------------------------------------------------------------

namespace {

// Runs the call at once, which is why the lambdas below can capture by reference; the operations
// copy what they need later. A User without a core gets NoSignedInUser.
template <typename T, typename F>
Future<T> onCore(const std::shared_ptr<detail::AuthCore>& core, F call) {
    if (!core) return detail::failedFuture<T>(AuthError::NoSignedInUser);
    return call(*core);
}

}  // namespace

Future<void> User::deleteUser() {
    return onCore<void>(_core, [&](detail::AuthCore& core) { return core.deleteUser(uid()); });
}
Future<QString> User::getToken(bool forceRefresh) {
    return onCore<QString>(_core, [&](detail::AuthCore& core) { return core.getToken(uid(), forceRefresh); });
}
Future<AuthResult> User::linkWithCredential(const Credential& credential) {
    return onCore<AuthResult>(_core, [&](detail::AuthCore& core) { return core.linkWithCredential(uid(), credential); });
}
Future<AuthResult> User::linkWithProvider(FederatedOAuthProvider*) {
    return onCore<AuthResult>(_core,
                              [&](detail::AuthCore& core) { return core.refuseProvider(QStringLiteral("linkWithProvider")); });
}
Future<void> User::reauthenticate(const Credential& credential) {
    if (!_core) return detail::failedFuture<void>(AuthError::NoSignedInUser);
    // A void future of its own that follows the full re-authentication.
    auto promise = std::make_shared<cloud_sdk::detail::Promise<void>>(nullptr);
    // The callback runs after this function has returned, so it shares ownership of the promise.
    _core->reauthenticate(uid(), credential, QStringLiteral("reauthenticate"))
        .onCompletion([promise](const Future<AuthResult>& done) {
            if (done.errorCode() == ErrorCode::Ok)
                promise->succeed();
            else
                promise->fail(done.errorCode(), done.errorMessage());
        });
    return promise->future();
}
Future<AuthResult> User::reauthenticateAndRetrieveData(const Credential& credential) {
    return onCore<AuthResult>(_core, [&](detail::AuthCore& core) {
        return core.reauthenticate(uid(), credential, QStringLiteral("reauthenticateAndRetrieveData"));
    });
}
Future<AuthResult> User::reauthenticateWithProvider(FederatedOAuthProvider*) {
    return onCore<AuthResult>(
        _core, [&](detail::AuthCore& core) { return core.refuseProvider(QStringLiteral("reauthenticateWithProvider")); });
}
Future<void> User::reload() {
    return onCore<void>(_core, [&](detail::AuthCore& core) { return core.reload(uid()); });
}
Future<void> User::sendEmailVerification() {
    return onCore<void>(_core, [&](detail::AuthCore& core) { return core.sendEmailVerification(uid()); });
}
Future<void> User::sendEmailVerificationBeforeUpdatingEmail(const QString& newEmail) {
    return onCore<void>(_core, [&](detail::AuthCore& core) { return core.verifyBeforeUpdateEmail(uid(), newEmail); });
}
Future<AuthResult> User::unlink(const QString& providerId) {
    return onCore<AuthResult>(_core, [&](detail::AuthCore& core) { return core.unlink(uid(), providerId); });
}
Future<void> User::updatePassword(const QString& password) {
    return onCore<void>(_core, [&](detail::AuthCore& core) { return core.updatePassword(uid(), password); });
}
Future<User> User::updatePhoneNumberCredential(const PhoneAuthCredential&) {
    return onCore<User>(_core, [&](detail::AuthCore& core) { return core.updatePhoneNumber(); });
}
Future<void> User::updateUserProfile(const UserProfile& profile) {
    return onCore<void>(_core, [&](detail::AuthCore& core) { return core.updateProfile(uid(), profile); });
}

// ---- Auth -----------------------------------------------------------------------

// Auths of registered apps live until the process ends, like the apps.
struct AuthRegistry {
    std::mutex mutex;
    // Keyed by the App pointer, which stays valid because registered apps are not destroyed.
    std::map<App*, std::unique_ptr<Auth>> auths;

    static AuthRegistry& instance() {
        static AuthRegistry* registry = new AuthRegistry;
        return *registry;
    }
};

Auth::Auth(App* app, AuthSettings settings)
    : _app(app), _core(std::make_shared<detail::AuthCore>(this, app, std::move(settings))) {
    _core->start();
}

// The core can outlive this object, since User handles share it. shutdown() therefore clears its
// pointer back to the Auth, and later operations through those handles come back as failed
// futures.
Auth::~Auth() { _core->shutdown(); }

Auth* Auth::getAuth(App* app) {
    if (!app) return nullptr;
    auto& registry = AuthRegistry::instance();
    // Held while the Auth is made, so two threads asking for the same app get the same one. The
    // constructor queues restore() instead of running it, so the lock is not held during database
    // work.
    std::lock_guard lock(registry.mutex);
    auto& slot = registry.auths[app];
    if (!slot) slot.reset(new Auth(app, AuthSettings()));
    return slot.get();
}

std::unique_ptr<Auth> Auth::create(App* app, AuthSettings settings) {
    // The caller owns this Auth, and it is not entered in the registry: getAuth() for the same app
    // makes another one.
    if (!app) return nullptr;
    return std::unique_ptr<Auth>(new Auth(app, std::move(settings)));
}

User Auth::currentUser() const { return _core->currentUser(); }

Future<AuthResult> Auth::createUserWithEmailAndPassword(const QString& email, const QString& password) {
    return _core->createUser(email, password);
}
Future<AuthResult> Auth::signInWithEmailAndPassword(const QString& email, const QString& password) {
    return _core->signInWithEmail(email, password);
}
Future<AuthResult> Auth::signInAnonymously() { return _core->signInAnonymously(); }
Future<AuthResult> Auth::signInWithCustomToken(const QString& token) { return _core->signInWithCustomToken(token); }

Future<User> Auth::signInWithCredential(const Credential& credential) {
    auto promise = std::make_shared<cloud_sdk::detail::Promise<User>>(nullptr);
    _core->signInWithCredential(credential, QStringLiteral("signInWithCredential"))
        .onCompletion([promise](const Future<AuthResult>& done) {
            if (const AuthResult* result = done.result())
                promise->succeed(result->user);
            else
                promise->fail(done.errorCode(), done.errorMessage());
        });
    return promise->future();
}

Future<AuthResult> Auth::signInAndRetrieveDataWithCredential(const Credential& credential) {
    return _core->signInWithCredential(credential, QStringLiteral("signInAndRetrieveDataWithCredential"));
}
Future<AuthResult> Auth::signInWithProvider(FederatedOAuthProvider*) { return _core->signInWithProvider(); }
void Auth::signOut() { _core->signOut(); }
Future<std::vector<QString>> Auth::fetchProvidersForEmail(const QString& email) { return _core->fetchProviders(email); }
Future<void> Auth::sendPasswordResetEmail(const QString& email) { return _core->sendPasswordResetEmail(email); }

void Auth::useEmulator(const QString& host, int port) { _core->useEmulator(host, port); }
void Auth::setLanguageCode(const QString& languageCode) { _core->setLanguageCode(languageCode); }
void Auth::useAppLanguage() { _core->setLanguageCode(QString()); }
QString Auth::languageCode() const { return _core->languageCode(); }

void Auth::addAuthStateListener(AuthStateListener* listener) { _core->addListener(listener); }
void Auth::removeAuthStateListener(AuthStateListener* listener) { _core->removeListener(listener); }
void Auth::addIdTokenListener(IdTokenListener* listener) { _core->addListener(listener); }

QString Auth::cloudDirectory() const { return _core->cloudDir(); }
QString Auth::databasePath() const { return _core->databasePath(); }

// The switch is read while an operation runs, not when it is queued, so it also affects operations
// already waiting.
void Auth::disableNetwork() { _core->setNetworkEnabled(false); }
void Auth::enableNetwork() { _core->setNetworkEnabled(true); }
void Auth::setOperationDelay(std::chrono::milliseconds delay) { _core->setOperationDelay(delay); }
void Auth::injectError(const QString& operation, AuthError code, const QString& message) {
    _core->injectError(operation, code, message);
}
bool Auth::waitForIdle(std::chrono::milliseconds timeout) { return _core->waitForIdle(timeout); }

}  // namespace cloud_sdk::auth
