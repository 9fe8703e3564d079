#pragma once

#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/runtime/random_source.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace cloud_sdk::auth::action_codes {

// What an action code does, as checked or applied.
struct ActionCodeInfo {
    ActionOperation operation = ActionOperation::VerifyEmail;
    QString email;     // the account's address when the code was sent
    QString newEmail;  // VerifyAndChangeEmail: the address it changes to
};

// Checks a code without using it. Throws AuthFailure (invalid-action-code,
// expired-action-code, user-not-found).
ActionCodeInfo check(AuthStore& store, const QString& code, std::int64_t nowMs);

// Carries the code out and uses it up: verifies the address, changes the
// address, or sets `newPassword` (required for a password reset, which also
// ends every session of the account and clears its failed sign-ins).
// Throws AuthFailure (as check, and weak-password, email-already-in-use).
ActionCodeInfo apply(AuthStore& store, const QString& code, const std::optional<QString>& newPassword,
                     std::int64_t nowMs, rt::RandomSource& random, int passwordIterations);

}  // namespace cloud_sdk::auth::action_codes
