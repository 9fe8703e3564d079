/*
 * Plays the user's side of mailed codes and custom tokens, with the auth SDK and the command line
 * tool working on one temporary cloud folder. The SDK queues a mail, `mails()` reads its code,
 * `tool()` hands the code to the tool in the same process, and the SDK is asked again to see the
 * effect. Both sides share the fake clock, so advancing it ages codes and tokens for the tool and
 * the SDK alike. An account has to be created before the tool is given work on the project, and a
 * signed-in user has to be reloaded before it shows what the tool changed.
 */
#include "tests/platform/cloud_sdk_auth/auth_fixture.h"

#include "tools/quorvel-cloud/cloud_tool.h"

#include <QFile>
#include <QFileInfo>

namespace auth_testing {
namespace {

// Runs quorvel-cloud as a person would, with `password` typed when asked.
struct ToolRun {
    int code = 0;
    QString out;
    QString err;
};

class ActionCodeTest : public AuthFixture {
protected:
    // Leaving out `password` makes the callback answer nullopt, which stands for a person who
    // types nothing. A given password is the answer however often the tool asks.
    ToolRun tool(QStringList arguments, std::optional<QString> password = std::nullopt) {
        ToolRun run;
        QTextStream out(&run.out);
        QTextStream err(&run.err);
        cloud_tool::ToolIo io{out, err, [&](const QString&) { return password; }};
        // Added after the command and its own arguments, so the tool works on this test's
        // temporary folder.
        arguments << QStringLiteral("--cloud-dir") << env.cloudDir();
        run.code = cloud_tool::run(arguments, io, *clock);
        // The streams write into the strings of `run`, so whatever they still hold has to be
        // pushed out before `run` is returned.
        out.flush();
        err.flush();
        return run;
    }
};

TEST_F(ActionCodeTest, VerificationMailIsCarriedOutWithTheTool) {
    User user = createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1")).user;
    EXPECT_FALSE(user.isEmailVerified());
    ASSERT_EQ(finished(user.sendEmailVerification()).error(), 0);

    const auto sent = mails();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, QStringLiteral("a@shop.test"));
    EXPECT_EQ(sent[0].operation, ActionOperation::VerifyEmail);
    EXPECT_EQ(sent[0].projectId, QStringLiteral("demo-project"));
    // Any text contains the empty string, so with an empty code the check of the listing below
    // would prove nothing.
    ASSERT_FALSE(sent[0].actionCode.isEmpty());

    const ToolRun listed = tool({QStringLiteral("outbox")});
    EXPECT_EQ(listed.code, 0);
    EXPECT_TRUE(listed.out.contains(sent[0].actionCode));
    EXPECT_TRUE(listed.out.contains(QStringLiteral("verifyEmail  to a@shop.test")));

    // No --project is given: with the mail in the outbox, the tool manages with the code alone.
    const ToolRun applied = tool({QStringLiteral("apply"), sent[0].actionCode});
    EXPECT_EQ(applied.code, 0) << applied.err.toStdString();
    EXPECT_EQ(applied.out, QStringLiteral("Email address verified: a@shop.test\n"));
    // The signed-in user sees it once reloaded.
    EXPECT_FALSE(auth->currentUser().isEmailVerified());
    ASSERT_EQ(finished(auth->currentUser().reload()).error(), 0);
    EXPECT_TRUE(auth->currentUser().isEmailVerified());

    // A code works once.
    const ToolRun again = tool({QStringLiteral("apply"), sent[0].actionCode});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("(invalid-action-code)")));
}

TEST_F(ActionCodeTest, PasswordResetThroughTheOutboxEndsOldSessions) {
    const QString uid = createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1")).user.uid();
    // This refused request must leave no mail behind, because exactly one is expected after the
    // next one. That next request spells the address in another case and still reaches the
    // account.
    EXPECT_EQ(errorName(finished(auth->sendPasswordResetEmail(QStringLiteral("b@shop.test"))).error()),
              QStringLiteral("user-not-found"));
    ASSERT_EQ(finished(auth->sendPasswordResetEmail(QStringLiteral("A@Shop.test"))).error(), 0);
    const auto sent = mails();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].operation, ActionOperation::PasswordReset);

    // One code serves all three calls. A five-character password is refused with 1 and a missing
    // one with 2, and neither may use the code up, or the third call would fail.
    EXPECT_EQ(tool({QStringLiteral("apply"), sent[0].actionCode}, QStringLiteral("12345")).code, 1);
    EXPECT_EQ(tool({QStringLiteral("apply"), sent[0].actionCode}).code, 2);  // no password typed
    const ToolRun applied = tool({QStringLiteral("apply"), sent[0].actionCode}, QStringLiteral("new-secret"));
    ASSERT_EQ(applied.code, 0) << applied.err.toStdString();
    EXPECT_EQ(applied.out, QStringLiteral("Password changed for a@shop.test\n"));

    // The session that was signed in before the reset is over.
    EXPECT_EQ(errorName(finished(auth->currentUser().getToken(true)).error()), QStringLiteral("user-token-expired"));
    // The failed refresh has also signed the user out locally. The check has to follow the forced
    // getToken, which is how this Auth learns of the reset.
    EXPECT_FALSE(auth->currentUser().isValid());
    EXPECT_EQ(errorName(finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"),
                                                                  QStringLiteral("secret-1")))
                            .error()),
              QStringLiteral("wrong-password"));
    auto signedIn = finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("new-secret")));
    ASSERT_EQ(signedIn.error(), 0);
    // The same uid shows that the reset changed the password of the existing account and did not
    // make another.
    EXPECT_EQ(signedIn.result()->user.uid(), uid);
}

TEST_F(ActionCodeTest, ExpiredAndUnknownCodesAreRefused) {
    createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    ASSERT_EQ(finished(auth->sendPasswordResetEmail(QStringLiteral("a@shop.test"))).error(), 0);
    // One minute past the hour is enough for a reset code to be out of date.
    clock->advance(61min);
    const ToolRun expired = tool({QStringLiteral("apply"), mails().at(0).actionCode}, QStringLiteral("new-secret"));
    EXPECT_EQ(expired.code, 1);
    EXPECT_TRUE(expired.err.contains(QStringLiteral("(expired-action-code)")));
    // A made-up code is in no mail, so the project is named. No password is typed either, yet the
    // answer is 1 and not 2: the code is refused before a missing password counts.
    const ToolRun unknown = tool({QStringLiteral("apply"), QStringLiteral("not-a-code"), QStringLiteral("--project"),
                                  QStringLiteral("demo-project")});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("(invalid-action-code)")));
}

TEST_F(ActionCodeTest, EmailChangeWaitsForTheNewAddressToBeConfirmed) {
    createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    createAccount(*auth, QStringLiteral("taken@shop.test"), QStringLiteral("secret-1"));
    // Creating the second account left that one signed in, so the first has to sign in again
    // before it can ask for the change.
    ASSERT_EQ(finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("secret-1"))).error(), 0);
    EXPECT_EQ(errorName(finished(auth->currentUser().sendEmailVerificationBeforeUpdatingEmail(QStringLiteral("taken@shop.test")))
                            .error()),
              QStringLiteral("email-already-in-use"));
    ASSERT_EQ(finished(auth->currentUser().sendEmailVerificationBeforeUpdatingEmail(QStringLiteral("new@shop.test"))).error(), 0);
    // Sending the mail changes nothing yet; the old address stays until the code is applied.
    EXPECT_EQ(auth->currentUser().email(), QStringLiteral("a@shop.test"));
    const auto sent = mails();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, QStringLiteral("new@shop.test"));

    // Unlike a password reset, this code is carried out without a password being typed.
    EXPECT_EQ(tool({QStringLiteral("apply"), sent[0].actionCode}).code, 0);
    ASSERT_EQ(finished(auth->currentUser().reload()).error(), 0);
    EXPECT_EQ(auth->currentUser().email(), QStringLiteral("new@shop.test"));
    // The account was never verified under its old address. Applying the code proves the new one,
    // so it counts as verified at once.
    EXPECT_TRUE(auth->currentUser().isEmailVerified());
    auth->signOut();
    EXPECT_EQ(finished(auth->signInWithEmailAndPassword(QStringLiteral("new@shop.test"), QStringLiteral("secret-1"))).error(), 0);
}

TEST_F(ActionCodeTest, CustomTokensFromTheToolSignIn) {
    // The tool needs the project's database to exist.
    createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    auth->signOut();
    const ToolRun minted = tool({QStringLiteral("custom-token"), QStringLiteral("kiosk-1")});
    ASSERT_EQ(minted.code, 0) << minted.err.toStdString();
    // The tool ends its output with a line break, which is not part of the token.
    const QString token = minted.out.trimmed();
    auto signedIn = finished(auth->signInWithCustomToken(token));
    ASSERT_EQ(signedIn.error(), 0);
    // No account was created for this uid; signing in with the token is enough to get a user that
    // has it.
    EXPECT_EQ(signedIn.result()->user.uid(), QStringLiteral("kiosk-1"));
    EXPECT_EQ(errorName(finished(auth->signInWithCustomToken(QStringLiteral("forged"))).error()),
              QStringLiteral("invalid-custom-token"));
    // The very token that worked above is refused after 61 minutes, so its age alone is the
    // reason.
    clock->advance(61min);
    EXPECT_EQ(errorName(finished(auth->signInWithCustomToken(token)).error()), QStringLiteral("invalid-custom-token"));
    // An unknown command ends with 2, as a missing password does, while a refused code ends with
    // 1.
    EXPECT_EQ(tool({QStringLiteral("nonsense")}).code, 2);
}

TEST_F(ActionCodeTest, HelpPrintsTheUsageAndAMistypedProjectIsRefusedNotCreated) {
    // Runs before an account is created, so help has to work while the folder holds no project.
    for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("help")}) {
        const ToolRun run = tool({help});
        EXPECT_EQ(run.code, 0) << help.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: quorvel-cloud"))) << run.out.toStdString();
    }

    createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    // Two letters are swapped. This is where a database would appear if a command created the
    // project it was asked for.
    const QString typo = AuthStore::projectFile(env.cloudDir(), QStringLiteral("demo-projcet"));
    for (const QStringList& command : {QStringList{QStringLiteral("users")},
                                       QStringList{QStringLiteral("custom-token"), QStringLiteral("kiosk-1")},
                                       QStringList{QStringLiteral("apply"), QStringLiteral("some-code")}}) {
        const ToolRun run = tool(command + QStringList{QStringLiteral("--project"), QStringLiteral("demo-projcet")});
        // Only failure is required here, not a particular exit code; the message checks below pin
        // down the reason.
        EXPECT_NE(run.code, 0) << command.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("no project demo-projcet"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("demo-project"))) << run.err.toStdString();  // the known ones
        EXPECT_FALSE(QFileInfo::exists(typo));
    }
    // The same command succeeds with the right name, so the refusals above come from the name and
    // not from --project itself.
    EXPECT_EQ(tool({QStringLiteral("users"), QStringLiteral("--project"), QStringLiteral("demo-project")}).code, 0);
}

}  // namespace
}  // namespace auth_testing
