#pragma once

#include <QString>

namespace cloud_sdk::auth::account_rules {

constexpr int kMinimumPasswordLength = 6;

// One "@" with text on both sides, a dot in the domain, no blanks.
bool isValidEmail(const QString& email);
// At least six characters (counted as typed, blanks included).
bool isStrongEnough(const QString& password);

}  // namespace cloud_sdk::auth::account_rules
