/*
 * Checks the texts and input rules around signing in: the name shown for an identity, the checks
 * of the email and password fields, and the message chosen for an authentication failure. The
 * functions are plain mappings from input to text, so the tests need no set-up and no order.
 */
#include "app/accounts/sign_in_texts.h"

#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

namespace quorvel_app::accounts {

using namespace sign_in_texts;

TEST(SignInTexts, DisplayNameFromIdentity) {
    // Only the part before the "@" is used. It is split at dots, hyphens, underscores and
    // apostrophes, and each word gets one capital with the rest in lower case; digits do not split
    // a word. If nothing is left, the name is "Cashier".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("front-desk.main'till@shop.co"), QStringLiteral("Front Desk Main Till")},
        {QStringLiteral("till_two99@shop.co"), QStringLiteral("Till Two99")},
        {QStringLiteral("@shop.co"), QStringLiteral("Cashier")},
        {QStringLiteral("MARY"), QStringLiteral("Mary")},
        {QString(), QStringLiteral("Cashier")},
    };
    for (const auto& [identity, name] : cases) EXPECT_EQ(displayNameFromIdentity(identity), name) << identity.toStdString();
}

TEST(SignInTexts, EmailRulesOfTheTwoForms) {
    EXPECT_TRUE(isLoginEmail(QStringLiteral("a@b.co")));
    // The login form wants a dot in the domain and no spaces, while the sign-up form lets the
    // space pass.
    EXPECT_FALSE(isLoginEmail(QStringLiteral("a@bco")));
    EXPECT_FALSE(isLoginEmail(QStringLiteral("a b@c.co")));
    EXPECT_TRUE(isSignUpEmail(QStringLiteral("a b@c.co")));
    EXPECT_EQ(loginEmailError(QStringLiteral("  ")), QStringLiteral("Enter your email address."));
    // The field is trimmed before it is judged, so only the missing dot counts here.
    EXPECT_EQ(loginEmailError(QStringLiteral(" a@bco ")), QStringLiteral("Enter a valid email address."));
    EXPECT_EQ(loginEmailError(QStringLiteral(" a@b.co ")), std::nullopt);
    // A password of blanks alone counts as missing.
    EXPECT_EQ(loginPasswordError(QStringLiteral("   ")), QStringLiteral("Enter your password."));
    EXPECT_EQ(loginPasswordError(QStringLiteral(" x ")), std::nullopt);
}

TEST(SignInTexts, AuthenticationMessages) {
    struct Case {
        QString code;
        std::optional<QString> message;
        QString text;
    };
    // The code decides first, and the message matters for some codes only: "internal-error" means
    // wrong credentials when its message says so in any case, and a disabled staff account keeps
    // its own text. Unknown codes show their message if there is one.
    const Case cases[] = {
        {QStringLiteral("internal-error"), QStringLiteral("An INTERNAL ERROR happened"),
         QStringLiteral("Incorrect email or password. Please try again.")},
        {QStringLiteral("internal-error"), std::nullopt, QStringLiteral("Login could not be completed. Please try again.")},
        {QStringLiteral("wrong-password"), std::nullopt, QStringLiteral("Incorrect email or password. Please try again.")},
        {QStringLiteral("email-already-in-use"), QStringLiteral("x"), QStringLiteral("An account already exists for this email.")},
        {QStringLiteral("user-disabled"), std::nullopt, QStringLiteral("This account has been disabled.")},
        {QStringLiteral("user-disabled"), kStaffDisabled, kStaffDisabled},
        {QStringLiteral("email-not-verified"), QString(), QStringLiteral("Verify your email using the link we sent before signing in.")},
        {QStringLiteral("too-many-requests"), std::nullopt, QStringLiteral("Too many attempts. Please wait and try again.")},
        {QStringLiteral("network-request-failed"), std::nullopt, QStringLiteral("Check your internet connection and try again.")},
        {QStringLiteral("something-else"), QStringLiteral("Odd failure"), QStringLiteral("Odd failure")},
        {QStringLiteral("something-else"), std::nullopt, QStringLiteral("Authentication failed. Please try again.")},
    };
    for (const Case& c : cases) EXPECT_EQ(firebaseAuthMessage(c.code, c.message), c.text) << c.code.toStdString();

    // The overload for a caught exception takes the code out of it, and the message "short" gives
    // way to the fixed text.
    const auto error = std::make_exception_ptr(rt::CloudException(QStringLiteral("weak-password"), QStringLiteral("short"),
                                                                  QStringLiteral("firebase_auth")));
    EXPECT_EQ(firebaseAuthMessage(error), QStringLiteral("Use a stronger password with at least 6 characters."));
}

}  // namespace quorvel_app::accounts
