#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Every failure's text: an error of ours by its own message (a cloud error's
// code is no part of it), a standard one by what(), anything else as unknown.
TEST(ErrorText, TellsEachKindOfFailureByItsMessage) {
    const struct {
        const char* what;
        std::exception_ptr error;
        QString text;
    } cases[] = {
        {"own", std::make_exception_ptr(rt::StateError(QStringLiteral("Closed – ünïcode."))),
         QStringLiteral("Closed – ünïcode.")},
        {"cloud", std::make_exception_ptr(rt::CloudException(QStringLiteral("permission-denied"), QStringLiteral("No access."))),
         QStringLiteral("No access.")},
        {"standard", std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("disk full")},
        {"no exception", std::make_exception_ptr(42), QStringLiteral("Unknown error")},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::errorText(c.error), c.text) << c.what;
    EXPECT_EQ(rt::errorText(rt::FormatException(QStringLiteral("Bad text."), 3)), QStringLiteral("Bad text."));
}
