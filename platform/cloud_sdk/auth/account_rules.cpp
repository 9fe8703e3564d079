/*
 * Checks the shape of an address and the length of a password, without any lookup: x@y fails,
 * since the domain needs a dot.
 */
#include "platform/cloud_sdk/auth/account_rules.h"

#include <QRegularExpression>

namespace cloud_sdk::auth::account_rules {

bool isValidEmail(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(email).hasMatch();
}

bool isStrongEnough(const QString& password) { return password.size() >= kMinimumPasswordLength; }

}  // namespace cloud_sdk::auth::account_rules
