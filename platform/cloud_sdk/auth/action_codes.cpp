/*
 * Looks up, checks and carries out the one-time codes sent by mail. Both check() and apply() go
 * through find(), which turns a code into its stored record and account or throws. apply() calls
 * it twice: once before the transaction, to refuse early and hash a new password, then again
 * inside it, where the result is acted on.
 */
#include "platform/cloud_sdk/auth/action_codes.h"

#include "platform/cloud_sdk/auth/account_rules.h"
#include "platform/cloud_sdk/auth/auth_errors.h"
#include "platform/cloud_sdk/auth/password_hash.h"

namespace cloud_sdk::auth::action_codes {

namespace {

struct Found {
    QString hash;
    StoredActionCode code;
    StoredUser user;
};

// The store knows codes by hash, so the trimmed text is hashed before the lookup, as sendMail() in
// AuthCore does when it stores a code. A code runs out at its expiry instant: with expiresAt 1000
// it works at 999 and fails at 1000.
Found find(AuthStore& store, const QString& code, std::int64_t nowMs) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) throw AuthFailure(AuthError::InvalidActionCode);
    Found found;
    found.hash = tokenHash(trimmed);
    auto stored = store.actionCode(found.hash);
    if (!stored) throw AuthFailure(AuthError::InvalidActionCode);
    found.code = *stored;
    if (found.code.expiresAt <= nowMs) throw AuthFailure(AuthError::ExpiredActionCode);
    auto user = store.userById(found.code.uid);
    if (!user) throw AuthFailure(AuthError::UserNotFound);
    // A code sent before the address changed no longer speaks for the account.
    if (user->email.compare(found.code.email, Qt::CaseInsensitive) != 0) throw AuthFailure(AuthError::InvalidActionCode);
    found.user = std::move(*user);
    return found;
}

ActionCodeInfo infoOf(const StoredActionCode& code) { return {code.operation, code.email, code.newEmail}; }

}  // namespace

ActionCodeInfo check(AuthStore& store, const QString& code, std::int64_t nowMs) {
    return infoOf(find(store, code, nowMs).code);
}

ActionCodeInfo apply(AuthStore& store, const QString& code, const std::optional<QString>& newPassword,
                     std::int64_t nowMs, rt::RandomSource& random, int passwordIterations) {
    ActionCodeInfo info;
    // Hash outside the write lock: PBKDF2 takes a while and documents share the file.
    QString newHash;
    {
        Found found = find(store, code, nowMs);
        if (found.code.operation == ActionOperation::PasswordReset) {
            if (!newPassword || !account_rules::isStrongEnough(*newPassword)) throw AuthFailure(AuthError::WeakPassword);
            newHash = password_hash::hashPassword(*newPassword, random, passwordIterations);
        }
    }
    store.transaction([&] {
        // Another process may have used the code or changed the account since the first look, so
        // nothing from that pass is reused except the new hash.
        Found found = find(store, code, nowMs);  // again, inside the lock
        info = infoOf(found.code);
        StoredUser& user = found.user;
        switch (found.code.operation) {
        case ActionOperation::VerifyEmail:
            user.emailVerified = true;
            store.saveUser(user);
            store.deleteActionCode(found.hash);
            break;
        case ActionOperation::PasswordReset:
            store.setPasswordHash(user.uid, newHash);
            if (!user.hasProvider(QStringLiteral("password")))
                user.providers.push_back({QStringLiteral("password"), user.email});
            store.saveUser(user);
            // Whoever was signed in with the old password is out at the next token renewal, when
            // validateSession() finds no session.
            store.deleteSessionsOf(user.uid);
            store.clearFailedSignIns(user.email);
            store.deleteActionCodesOf(user.uid, ActionOperation::PasswordReset);
            break;
        case ActionOperation::VerifyAndChangeEmail: {
            const QString newEmail = found.code.newEmail.toLower();
            if (!account_rules::isValidEmail(newEmail)) throw AuthFailure(AuthError::InvalidEmail);
            // The address may have been taken since the mail went out, so the test made when
            // sending is repeated here.
            if (auto other = store.userByEmail(newEmail); other && other->uid != user.uid)
                throw AuthFailure(AuthError::EmailAlreadyInUse);
            user.email = newEmail;
            user.emailVerified = true;
            // The password provider's uid is the address itself, so it has to move along.
            for (auto& provider : user.providers)
                if (provider.providerId == QLatin1String("password")) provider.providerUid = newEmail;
            store.saveUser(user);
            store.deleteActionCode(found.hash);
            break;
        }
        }
    });
    return info;
}

}  // namespace cloud_sdk::auth::action_codes
