/*
 * Turns form input, account data and authentication failures into the texts and names that sign-in
 * shows. The functions keep no state between calls beyond constant patterns, so they need no fixed
 * order. The field validators trim the input themselves, while the bare pattern checks expect it
 * trimmed. A caught failure is reduced to a code and message, then goes through the same mapping
 * as a plain code.
 */
#include "app/accounts/sign_in_texts.h"

#include "platform/runtime/errors.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvel_app::accounts {

namespace sign_in_texts {

bool isLoginEmail(const QString& trimmedEmail) {
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(trimmedEmail).hasMatch();
}

bool isSignUpEmail(const QString& trimmedEmail) {
    static const QRegularExpression pattern(QStringLiteral("^.+@.+\\..+$"));
    return pattern.match(trimmedEmail).hasMatch();
}

std::optional<QString> loginEmailError(const QString& text) {
    const QString email = text.trimmed();
    // Tested before the pattern, which an empty text would fail too, so that a blank field gets
    // its own message.
    if (email.isEmpty()) return QStringLiteral("Enter your email address.");
    if (!isLoginEmail(email)) return QStringLiteral("Enter a valid email address.");
    return std::nullopt;
}

std::optional<QString> loginPasswordError(const QString& text) {
    // Trimming serves this test only: a password of nothing but blanks is refused, while blanks
    // around other characters are accepted.
    if (text.trimmed().isEmpty()) return QStringLiteral("Enter your password.");
    return std::nullopt;
}

QString displayNameFromIdentity(const QString& identity) {
    const qsizetype at = identity.indexOf(QLatin1Char('@'));
    const QString local = at >= 0 ? identity.left(at) : identity;
    static const QRegularExpression separators(QStringLiteral("[^A-Za-z0-9]+"));
    QStringList words;
    for (const QString& part : local.split(separators, Qt::SkipEmptyParts)) {
        words.append(part.left(1).toUpper() + part.mid(1).toLower());
    }
    return words.isEmpty() ? QStringLiteral("Cashier") : words.join(QLatin1Char(' '));
}

QString firebaseAuthMessage(const QString& code, const std::optional<QString>& message) {
    const QString lower = message.value_or(QString()).toLower();
    const QString incorrect = QStringLiteral("Incorrect email or password. Please try again.");
    // The message is searched before the code is looked at, so code "internal-error" with message
    // "Internal error" yields the incorrect-password text, not the one for that code below.
    for (const char* marker : {"invalid_login_credentials", "invalid login credential", "internal error", "internal-error"}) {
        if (lower.contains(QLatin1String(marker))) return incorrect;
    }
    // A non-empty message is shown unchanged; the fallback covers both none and empty.
    const auto orMessage = [&](const char* fallback) {
        return message && !message->isEmpty() ? *message : QString::fromUtf8(fallback);
    };
    if (code == u"email-already-in-use") return QStringLiteral("An account already exists for this email.");
    if (code == u"invalid-email") return QStringLiteral("Enter a valid email address.");
    if (code == u"weak-password") return QStringLiteral("Use a stronger password with at least 6 characters.");
    if (code == u"user-not-found" || code == u"wrong-password" || code == u"invalid-credential") return incorrect;
    if (code == u"internal-error") return QStringLiteral("Login could not be completed. Please try again.");
    if (code == u"too-many-requests") return QStringLiteral("Too many attempts. Please wait and try again.");
    if (code == u"user-disabled") return orMessage("This account has been disabled.");
    if (code == u"email-not-verified") return orMessage("Verify your email using the link we sent before signing in.");
    if (code == u"network-request-failed") return QStringLiteral("Check your internet connection and try again.");
    return orMessage("Authentication failed. Please try again.");
}

QString firebaseAuthMessage(const std::exception_ptr& error) {
    try {
        // Rethrowing recovers the failure's type for the handlers; the pointer must not be null.
        std::rethrow_exception(error);
    } catch (const rt::CloudException& e) {
        return firebaseAuthMessage(e.code(), e.message());
    } catch (...) {
        // The empty code matches no case, so the message decides: a marker gives the
        // incorrect-password text, other text is shown as it is.
        return firebaseAuthMessage(QString(), rt::errorText(std::current_exception()));
    }
}

QString displayNameOf(const QString& accountDisplayName, const QString& email) {
    const QString name = accountDisplayName.trimmed();
    // A name of only blanks counts as missing.
    if (!name.isEmpty()) return name;
    return displayNameFromIdentity(email);
}

QString defaultBusinessName(bool isOwner, const QString& displayName) {
    if (isOwner) return displayName + QStringLiteral(" Business");
    return QStringLiteral("Assigned Business");
}

QString verificationNeeded(bool linkSent) {
    if (linkSent) return kVerifyNewLink;
    return kVerifyBeforeSignIn;
}

StaffAccess accessFromMembership(const std::optional<rt::Map>& member, const QString& userId, const QString& email,
                                 const QString& displayName) {
    // The other arguments matter only without a member. None yields owner access, so pass it only
    // when no member document exists.
    if (member) return StaffAccess::fromMap(*member);
    return StaffAccess::owner(userId, email, displayName);
}

QString passwordResetSent(const QString& email) {
    return QStringLiteral("Password reset email sent to %1. Check your inbox and spam folder.").arg(email);
}

QString verificationSent(const QString& email) {
    return QStringLiteral("A verification link was sent to %1. Verify it before signing in.").arg(email);
}

}  // namespace sign_in_texts

}  // namespace quorvel_app::accounts
