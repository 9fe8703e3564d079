#include "host/auth_bridge/auth_conversions.h"
#include "host/auth_bridge/auth_stream_handlers.h"
#include "host/auth_bridge/platform_task_runner.h"
#include "host/core_bridge/firebase_core_plugin.h"
#include "platform/cloud_client/channels/auth_channel_delegate.h"
#include "platform/cloud_client/channels/core_channel_codec.h"
#include "platform/engine/event_channel.h"
#include "platform/engine/method_channel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <thread>

#include "tests/host/auth_bridge/auth_bridge_harness.h"
#include "tests/support/qt_printers.h"


using namespace auth_bridge;
using auth_bridge_testing::AuthBridgeHarness;
using auth_bridge_testing::failure;
using auth_bridge_testing::inOrder;
using cloud_wire::AuthOperation;
using cloud_wire::AuthUserOperation;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using testing_support::waitUntil;

namespace {

const QString kEmail = QStringLiteral("owner@shop.test");
const QString kPassword = QStringLiteral("Sup3r-secret!");

QString channel(AuthOperation operation) { return cloud_wire::authChannelName(operation); }
QString channel(AuthUserOperation operation) { return cloud_wire::authChannelName(operation); }

EncodableValue list(std::initializer_list<EncodableValue> items) { return EncodableValue(EncodableList(items)); }

// The error code of an error answer, or "" for a result.
QString codeOf(const EncodableValue& answer) {
    const EncodableList* items = answer.ifList();
    if (!items || items->size() < 2) return {};
    const QString* code = (*items)[0].ifText();
    return code ? *code : QString();
}

// Creates the account on the stand-in directly (signed in afterwards).
void createAccount(AuthBridgeHarness& program) {
    auto created = program.sdkAuth()->createUserWithEmailAndPassword(kEmail, kPassword);
    ASSERT_TRUE(created.wait(std::chrono::seconds(20)));
    ASSERT_EQ(created.error(), 0) << created.errorMessage().toStdString();
}

}  // namespace

// ---- the call convention on the authentication channels ----

TEST(AuthChannels, ArgumentFailuresAnswerAsTheConventionSays) {
    AuthBridgeHarness program;
    const EncodableValue app = program.appMessage();
    const EncodableValue profile(CustomEncodableValue(cloud_wire::InternalUserProfile{}));
    struct Case {
        QString channel;
        EncodableValue message;
        EncodableValue answer;
    };
    const std::vector<Case> cases = {
        {channel(AuthOperation::signInWithEmailAndPassword), list({app}), failure("invalid vector subscript")},
        {channel(AuthOperation::signInWithEmailAndPassword), list({app, {}, {}}),
         failure("email_arg unexpectedly null.")},
        {channel(AuthOperation::signInWithEmailAndPassword), list({app, EncodableValue(kEmail), {}}),
         failure("password_arg unexpectedly null.")},
        {channel(AuthOperation::signOut), list({{}}), failure("app_arg unexpectedly null.")},
        {channel(AuthOperation::signOut), list({EncodableValue("[DEFAULT]")}), failure("bad variant access")},
        {channel(AuthOperation::signOut), list({profile}), failure("Bad any_cast")},
        {channel(AuthOperation::signOut), EncodableValue("not a list"), failure("bad variant access")},
        {channel(AuthOperation::sendPasswordResetEmail), list({app, EncodableValue(kEmail), EncodableValue("x")}),
         failure("bad variant access")},
        {channel(AuthUserOperation::getIdToken), list({app, EncodableValue("yes")}), failure("bad variant access")},
        {channel(AuthUserOperation::updateProfile), list({app, {}}), failure("profile_arg unexpectedly null.")},
        // An integer argument takes either width; extra elements are ignored.
        {channel(AuthOperation::useEmulator), list({app, EncodableValue("localhost"), EncodableValue(9099)}),
         list({{}})},
        {channel(AuthOperation::useEmulator), list({app, EncodableValue("localhost"), EncodableValue(9099LL)}),
         list({{}})},
        {channel(AuthOperation::signOut), list({app, EncodableValue("ignored extra")}), list({{}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(program.send(c.channel, c.message), c.answer) << c.channel.toStdString();

    // An app message of two fields fails the decode: no data, nothing called.
    QByteArray shortApp = QByteArray::fromHex("0c01");  // a list of one element
    shortApp += QByteArray::fromHex("85") + engine::StandardMessageCodec().encodeMessage(
                                                EncodableList{EncodableValue("[DEFAULT]"), EncodableValue()});
    EXPECT_TRUE(program.sendRaw(channel(AuthOperation::signOut), shortApp).isEmpty());
}

TEST(AuthChannels, OperationsNotOnThisPlatformAnswerUnimplemented) {
    AuthBridgeHarness program;
    const EncodableValue app = program.appMessage();
    const EncodableValue text("x");
    const EncodableValue settings(CustomEncodableValue(cloud_wire::InternalActionCodeSettings{}));
    struct Case {
        AuthOperation operation;
        EncodableValue message;
        const char* text;
    };
    const std::vector<Case> cases = {
        {AuthOperation::applyActionCode, list({app, text}), "ApplyActionCode is not available on this platform yet."},
        {AuthOperation::checkActionCode, list({app, text}), "CheckActionCode is not available on this platform yet."},
        {AuthOperation::confirmPasswordReset, list({app, text, text}),
         "ConfirmPasswordReset is not available on this platform yet."},
        {AuthOperation::signInWithEmailLink, list({app, text, text}),
         "SignInWithEmailLink is not available on this platform yet."},
        {AuthOperation::sendSignInLinkToEmail, list({app, text, settings}),
         "SendSignInLinkToEmail is not available on this platform yet."},
        {AuthOperation::setSettings,
         list({app, EncodableValue(CustomEncodableValue(cloud_wire::InternalFirebaseAuthSettings{}))}),
         "SetSettings is not available on this platform yet."},
        {AuthOperation::verifyPasswordResetCode, list({app, text}),
         "VerifyPasswordResetCode is not available on this platform yet."},
        {AuthOperation::verifyPhoneNumber,
         list({app, EncodableValue(CustomEncodableValue(cloud_wire::InternalVerifyPhoneNumberRequest{}))}),
         "VerifyPhoneNumber is not available on this platform yet."},
        {AuthOperation::revokeTokenWithAuthorizationCode, list({app, text}),
         "RevokeTokenWithAuthorizationCode is not available on this platform yet."},
        {AuthOperation::revokeAccessToken, list({app, text}), "RevokeAccessToken is not available on this platform."},
        {AuthOperation::initializeRecaptchaConfig, list({app}),
         "InitializeRecaptchaConfig is not available on this platform yet."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program.send(channel(c.operation), c.message),
                  list({EncodableValue("unimplemented"), EncodableValue(c.text), EncodableValue(false)}))
            << cloud_wire::operationName(c.operation);
    }
}

TEST(AuthChannels, LanguageCodeTakesTextsOnly) {
    AuthBridgeHarness program;
    const EncodableValue app = program.appMessage();
    const QString set = channel(AuthOperation::setLanguageCode);
    EXPECT_EQ(program.send(set, list({app, EncodableValue("sw")})), list({EncodableValue("sw")}));
    EXPECT_EQ(program.sdkAuth()->languageCode(), QStringLiteral("sw"));
    // Anything but a text means "the app's language", which clears the code.
    EXPECT_EQ(program.send(set, list({app, EncodableValue(5)})), list({EncodableValue("")}));
    EXPECT_EQ(program.send(set, list({app, {}})), list({EncodableValue("")}));
}

TEST(AuthChannels, UnknownAppIsAnsweredNotLeftHanging) {
    AuthBridgeHarness program;
    const EncodableValue other = program.appMessage(QStringLiteral("never-started"));
    EXPECT_EQ(codeOf(program.send(channel(AuthOperation::signOut), list({other}))), QStringLiteral("no-app"));
    EXPECT_EQ(codeOf(program.send(channel(AuthOperation::registerAuthStateListener), list({other}))),
              QStringLiteral("no-app"));
    EXPECT_EQ(codeOf(program.send(channel(AuthOperation::signInWithEmailAndPassword),
                                  list({other, EncodableValue(kEmail), EncodableValue(kPassword)}))),
              QStringLiteral("no-app"));
}

// ---- the e-mail and password sign-in through the dispatcher ----

TEST(AuthSignIn, RepliesThroughTheDispatcherAndTracesEachStep) {
    AuthBridgeHarness program;
    createAccount(program);
    const EncodableValue app = program.appMessage();
    const QString signIn = channel(AuthOperation::signInWithEmailAndPassword);

    const EncodableValue wrong =
        program.send(signIn, list({app, EncodableValue(kEmail), EncodableValue(QStringLiteral("not-it"))}));
    ASSERT_EQ(wrong.ifList()->size(), 3u);
    EXPECT_EQ(codeOf(wrong), QStringLiteral("wrong-password"));
    EXPECT_TRUE((*wrong.ifList())[2].isNull());
    EXPECT_TRUE(inOrder(program.traceLines(), {"signIn method entered", "signIn future error", "dispatcher post",
                                               "dispatcher drain", "signIn error reply delivered"}));

    const EncodableValue right = program.send(signIn, list({app, EncodableValue(kEmail), EncodableValue(kPassword)}));
    ASSERT_EQ(right.ifList()->size(), 1u);
    const auto* credential = (*right.ifList())[0].ifCustom()->get<cloud_wire::InternalUserCredential>();
    ASSERT_TRUE(credential && credential->user && credential->additionalUserInfo);
    EXPECT_EQ(credential->user->userInfo.email, kEmail);
    EXPECT_FALSE(credential->user->userInfo.refreshToken);
    EXPECT_FALSE(credential->additionalUserInfo->isNewUser);
    EXPECT_FALSE(credential->credential);
    // One provider map, reported as verified though the address is not.
    EXPECT_FALSE(credential->user->userInfo.isEmailVerified);
    ASSERT_EQ(credential->user->providerData.size(), 1u);
    EXPECT_EQ(*credential->user->providerData[0].ifMap()->find(QStringLiteral("isEmailVerified")), EncodableValue(true));
    EXPECT_TRUE(inOrder(program.traceLines(), {"signIn error reply delivered", "signIn method entered",
                                               "signIn future success", "dispatcher post", "dispatcher drain",
                                               "signIn success reply delivered"}));

    // No value of a request ever reaches the trace.
    const QByteArray trace = program.traceText();
    EXPECT_FALSE(trace.contains(kPassword.toUtf8()));
    EXPECT_FALSE(trace.contains("not-it"));
    EXPECT_FALSE(trace.contains(kEmail.toUtf8()));
}

TEST(AuthSignIn, ReplyOfASignInStillRunningWhenTheBridgeGoesIsDropped) {
    AuthBridgeHarness program;
    createAccount(program);
    program.sdkAuth()->setOperationDelay(std::chrono::milliseconds(200));
    std::optional<QByteArray> answer;
    const QByteArray message = cloud_wire::authMessageCodec(cloud_wire::AuthWireSide::App)
                                   .encodeMessage(list({program.appMessage(), EncodableValue(kEmail),
                                                        EncodableValue(kPassword)}));
    program.pipe.appEnd().send(channel(AuthOperation::signInWithEmailAndPassword), message,
                               [&](const QByteArray& reply) { answer = reply; });
    ASSERT_TRUE(waitUntil([&] { return program.traceLines().contains(QStringLiteral("signIn method entered")); }));
    const std::shared_ptr<PlatformTaskRunner> runner = program.bridge->runner();
    // The engine ends its plugins while the SDK still works on the sign-in.
    program.endBridge();
    program.sdkAuth()->waitForIdle();
    EXPECT_FALSE(runner->isAlive());
    // The completion traced its post, but the reply never ran.
    ASSERT_TRUE(waitUntil([&] { return program.traceLines().contains(QStringLiteral("signIn future success")); }));
    EXPECT_FALSE(program.traceLines().contains(QStringLiteral("signIn success reply delivered")));
    // The dropped reply answers the app without data, once.
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isEmpty());
}

// ---- the dispatcher ----

TEST(AuthDispatcher, OneDrainRunsEveryQueuedTaskInOrder) {
    testing_support::TempEnvironment env;
    auth_bridge_testing::TempFolder temp(env.root() + QStringLiteral("/tmp"));
    const auto runner = PlatformTaskRunner::create();
    auto drainsSoFar = [] {
        QFile file(traceLogPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll().count("dispatcher drain");
    };
    std::vector<std::pair<int, qsizetype>> ran;  // task number, drains traced when it ran
    std::thread sdkThread([&] {
        for (int i = 1; i <= 3; ++i) runner->postTask([&, i] { ran.emplace_back(i, drainsSoFar()); });
    });
    sdkThread.join();
    EXPECT_TRUE(ran.empty());  // nothing runs before the platform thread pumps
    ASSERT_TRUE(waitUntil([&] { return drainsSoFar() == 3; }));
    // The first drain ran all three; the two later messages found nothing.
    EXPECT_EQ(ran, (std::vector<std::pair<int, qsizetype>>{{1, 1}, {2, 1}, {3, 1}}));

    // Queued when the bridge goes, or posted afterwards: never run.
    bool late = false;
    runner->postTask([&] { late = true; });
    runner->stop();
    runner->postTask([&] { late = true; });
    ASSERT_TRUE(waitUntil([&] { return drainsSoFar() == 4; }));
    EXPECT_FALSE(late);
    QFile file(traceLogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("dispatcher post"), 5);
}

// ---- the sign-in streams ----

TEST(AuthStreams, EventsCarryTheUserAndStopAtCancel) {
    AuthBridgeHarness program;
    createAccount(program);
    cloud_sdk::auth::Auth* auth = program.sdkAuth();
    ASSERT_TRUE(auth);

    // The app's end of the stream; also tells the thread of each delivery.
    std::vector<EncodableValue> events;
    const QString eventsChannel = QStringLiteral("test/auth-events");
    program.pipe.appEnd().setMessageHandler(eventsChannel, [&](const QByteArray& message, engine::ReplyHandle reply) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        const auto envelope = engine::StandardMethodCodec().decodeEnvelope(message);
        events.push_back(envelope && envelope->isSuccess() ? envelope->value() : EncodableValue("<bad>"));
        reply.send({});
    });
    AuthStateStreamHandler handler(auth, program.bridge->runner());
    handler.onListen({}, std::make_unique<engine::EventSink>(program.pipe.hostEnd(), eventsChannel,
                                                              engine::StandardMethodCodec(),
                                                              std::make_shared<std::atomic<bool>>(true)));
    // Listening while signed in: the first event carries that user, after
    // listen has returned.
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    const EncodableValue* user = events[0].ifMap()->find(QStringLiteral("user"));
    ASSERT_TRUE(user && user->ifList());
    const auto expected = userDetailsToMessage(auth->currentUser()).toPlainList();
    EXPECT_EQ(*user, EncodableValue(expected));

    auth->signOut();
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(*events[1].ifMap()->find(QStringLiteral("user")), EncodableValue());

    // An event waiting in the dispatcher when the app cancels is not sent.
    auto signIn = auth->signInWithEmailAndPassword(kEmail, kPassword);
    ASSERT_TRUE(auth->waitForIdle());  // the change is queued, not yet delivered
    handler.onCancel({});
    bool drained = false;
    program.bridge->runner()->postTask([&] { drained = true; });
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    bool pinged = false;
    program.pipe.appEnd().setMessageHandler(QStringLiteral("test/ping"), [&](const QByteArray&, engine::ReplyHandle r) {
        pinged = true;
        r.send({});
    });
    program.pipe.hostEnd().send(QStringLiteral("test/ping"), QByteArray("x"));
    ASSERT_TRUE(waitUntil([&] { return pinged; }));
    EXPECT_EQ(events.size(), 2u);
}

TEST(AuthStreams, RegistrationNamesTheAppsChannels) {
    AuthBridgeHarness program;
    const EncodableValue app = program.appMessage();
    EXPECT_EQ(program.send(channel(AuthOperation::registerAuthStateListener), list({app})),
              list({EncodableValue(QStringLiteral("quorvel.cloud_auth/auth-state/") + program.appName)}));
    EXPECT_EQ(program.send(channel(AuthOperation::registerIdTokenListener), list({app})),
              list({EncodableValue(QStringLiteral("quorvel.cloud_auth/id-token/") + program.appName)}));
}

// ---- the signed-in user's operations ----

TEST(AuthUserOperations, ActOnTheSignedInUserOfTheApp) {
    AuthBridgeHarness program;
    const EncodableValue app = program.appMessage();
    // Nobody signed in: answered at once, not left waiting.
    EXPECT_EQ(codeOf(program.send(channel(AuthUserOperation::deleteUser), list({app}))),
              QStringLiteral("no-signed-in-user"));
    createAccount(program);

    // Only the flagged display name changes; the answer shows the new name.
    const EncodableValue profile(CustomEncodableValue(
        cloud_wire::InternalUserProfile{QStringLiteral("Amina"), QStringLiteral("https://x.test/p.png"), true, false}));
    const EncodableValue updated = program.send(channel(AuthUserOperation::updateProfile), list({app, profile}));
    const auto* details = (*updated.ifList())[0].ifCustom()->get<cloud_wire::InternalUserDetails>();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->userInfo.displayName, QStringLiteral("Amina"));
    EXPECT_EQ(details->userInfo.photoUrl, QString());

    // The token answer carries the token only.
    const EncodableValue token = program.send(channel(AuthUserOperation::getIdToken), list({app, EncodableValue(true)}));
    const auto* tokenResult = (*token.ifList())[0].ifCustom()->get<cloud_wire::InternalIdTokenResult>();
    ASSERT_TRUE(tokenResult && tokenResult->token);
    EXPECT_FALSE(tokenResult->token->isEmpty());
    cloud_wire::InternalIdTokenResult tokenOnly;
    tokenOnly.token = tokenResult->token;
    EXPECT_EQ(*tokenResult, tokenOnly);

    // Credential maps: a password credential re-authenticates; a method that
    // lacks what it needs fails before the SDK is called.
    const EncodableMap password{{EncodableValue("signInMethod"), EncodableValue("password")},
                                {EncodableValue("email"), EncodableValue(kEmail)},
                                {EncodableValue("secret"), EncodableValue(kPassword)}};
    const EncodableValue again =
        program.send(channel(AuthUserOperation::reauthenticateWithCredential), list({app, EncodableValue(password)}));
    ASSERT_EQ(again.ifList()->size(), 1u) << codeOf(again).toStdString();
    const EncodableMap facebook{{EncodableValue("signInMethod"), EncodableValue("facebook.com")}};
    EXPECT_EQ(program.send(channel(AuthOperation::signInWithCredential), list({app, EncodableValue(facebook)})),
              failure("Bad optional access"));
    EXPECT_EQ(codeOf(program.send(channel(AuthUserOperation::updatePhoneNumber), list({app, EncodableValue(password)}))),
              QStringLiteral("Unsupported sign-in method for a phone number change: password"));

    // The SDK's error numbers cross as the service's codes.
    program.sdkAuth()->injectError(QStringLiteral("deleteUser"), cloud_sdk::auth::AuthError::RequiresRecentLogin);
    EXPECT_EQ(codeOf(program.send(channel(AuthUserOperation::deleteUser), list({app}))),
              QStringLiteral("requires-recent-login"));
    EXPECT_EQ(program.send(channel(AuthUserOperation::deleteUser), list({app})), list({{}}));
    EXPECT_FALSE(program.sdkAuth()->currentUser().isValid());
}

// ---- translations ----

TEST(AuthConversions, ErrorNumbersBecomeTheServiceCodes) {
    const std::vector<std::pair<int, const char*>> cases = {
        {12, "wrong-password"}, {19, "network-request-failed"}, {9, "requires-recent-login"},
        {6, "account-exists-with-different-credentials"}, {58, "cancelled"}, {68, "missing-client-identifier"},
        {0, "unknown-error"}, {1, "unknown-error"}, {25, "unknown-error"}, {38, "unknown-error"},
        {69, "unknown-error"}, {-1, "unknown-error"}};
    for (const auto& [number, code] : cases) EXPECT_EQ(authErrorCodeToString(number), QString::fromLatin1(code)) << number;
}

TEST(AuthConversions, CredentialMapsBuildTheirKindOrFail) {
    using Kind = cloud_sdk::auth::Credential::Kind;
    auto map = [](std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
        EncodableMap out;
        for (const auto& [key, value] : entries) out.insert(EncodableValue(key), value);
        return out;
    };
    struct Case {
        const char* what;
        EncodableMap input;
        std::optional<Kind> kind;  // nothing: fails with `failure`
        const char* failure = "";
    };
    const EncodableValue t("t");
    const std::vector<Case> cases = {
        {"password", map({{"signInMethod", EncodableValue("password")}, {"email", t}, {"secret", t}}), Kind::EmailPassword},
        {"password with a number", map({{"signInMethod", EncodableValue("password")}, {"email", EncodableValue(5)}}),
         std::nullopt, "bad variant access"},
        {"no method", map({}), std::nullopt, "bad variant access"},
        {"google with an access token only", map({{"signInMethod", EncodableValue("google.com")}, {"accessToken", t}}),
         Kind::Google},
        {"facebook without a token", map({{"signInMethod", EncodableValue("facebook.com")}}), std::nullopt,
         "Bad optional access"},
        {"oauth with a nonce, no access token",
         map({{"signInMethod", EncodableValue("oauth")}, {"providerId", EncodableValue("oidc.shop")}, {"idToken", t},
              {"rawNonce", t}}),
         Kind::OAuth},
        {"oauth without nonce or access token",
         map({{"signInMethod", EncodableValue("oauth")}, {"providerId", EncodableValue("oidc.shop")}, {"idToken", t}}),
         std::nullopt, "Bad optional access"},
        {"apple", map({{"signInMethod", EncodableValue("apple.com")}}), Kind::Empty},
        {"e-mail link", map({{"signInMethod", EncodableValue("emailLink")}}), Kind::Empty},
    };
    for (const Case& c : cases) {
        try {
            const auto credential = buildAuthCredential(c.input);
            EXPECT_EQ(std::optional(credential.kind()), c.kind) << c.what;
        } catch (const host_api::CallFailure& error) {
            EXPECT_FALSE(c.kind) << c.what;
            EXPECT_EQ(error.text(), QString::fromLatin1(c.failure)) << c.what;
        }
    }
}

// ---- constants and registration ----

TEST(AuthRegistration, ConstantsTellTheSignedInUserAndLanguage) {
    AuthBridgeHarness program;
    cloud_sdk::App* app = cloud_sdk::App::getInstance(program.appName);
    EXPECT_EQ(core_bridge::collectPluginConstants(app).find(cloud_wire::kAuthPluginConstantsKey)->ifMap()->size(), 0u);
    // The app reads from them, as the start's answer brings them, whether
    // nobody was signed in.
    const auto startedSignedOut = [&] {
        cloud_client::CloudApp started;
        const rt::Value constants = cloud_client::toAppValue(EncodableValue(core_bridge::collectPluginConstants(app)));
        if (const rt::Map* map = constants.ifMap()) started.pluginConstants = *map;
        return cloud_client::AuthChannelDelegate::startedSignedOut(started);
    };
    EXPECT_TRUE(startedSignedOut());

    createAccount(program);
    program.sdkAuth()->setLanguageCode(QStringLiteral("sw"));
    const EncodableMap constants = *core_bridge::collectPluginConstants(app).find(cloud_wire::kAuthPluginConstantsKey)->ifMap();
    EXPECT_EQ(*constants.find(QStringLiteral("APP_CURRENT_USER")),
              EncodableValue(userDetailsToMessage(program.sdkAuth()->currentUser()).toPlainList()));
    EXPECT_EQ(*constants.find(QStringLiteral("APP_LANGUAGE_CODE")), EncodableValue("sw"));
    EXPECT_FALSE(startedSignedOut());

    // A bridge that has gone is no longer asked, and the answer tells nothing.
    program.endBridge();
    EXPECT_EQ(core_bridge::collectPluginConstants(app).find(cloud_wire::kAuthPluginConstantsKey), nullptr);
    EXPECT_FALSE(startedSignedOut());
}

TEST(AuthRegistration, TheProgramsEntryServesTheChannelsOverTheSdksOwnAuth) {
    testing_support::TempEnvironment env;
    auth_bridge_testing::TempFolder temp(env.root() + QStringLiteral("/tmp"));
    const QString name = QStringLiteral("auth-entry-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    AuthBridgeHarness::startApp(name);
    engine::MessengerPipe pipe;
    {
        engine::PluginRegistrar registrar(QStringLiteral("FirebaseAuthPluginCApi"), pipe.hostEnd(), nullptr);
        firebaseAuthPluginCApiRegisterWithRegistrar(registrar);
        EXPECT_TRUE(cloud_sdk::App::registeredLibraries().contains(FirebaseAuthPlugin::kLibraryName + QLatin1Char('/') +
                                                                   FirebaseAuthPlugin::kLibraryVersion));
        EXPECT_EQ(cloud_sdk::App::logLevel(), cloud_sdk::LogLevel::Verbose);

        // The stream of a fresh app: nobody signed in.
        const QByteArray request = cloud_wire::authMessageCodec(cloud_wire::AuthWireSide::App)
                                       .encodeMessage(list({EncodableValue(CustomEncodableValue(
                                           cloud_wire::AuthAppMessage{name, std::nullopt, std::nullopt}))}));
        std::optional<QByteArray> answer;
        pipe.appEnd().send(channel(AuthOperation::registerAuthStateListener), request,
                           [&](const QByteArray& reply) { answer = reply; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        const auto decoded = cloud_wire::authMessageCodec(cloud_wire::AuthWireSide::App).decodeMessage(*answer);
        ASSERT_TRUE(decoded && decoded->ifList());
        const QString events = *(*decoded->ifList())[0].ifText();
        std::vector<EncodableValue> received;
        engine::EventCallbacks callbacks;
        callbacks.onEvent = [&](const EncodableValue& event) { received.push_back(event); };
        engine::EventSubscription subscription = engine::EventChannel(pipe.appEnd(), events).listen({}, callbacks);
        ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
        EXPECT_EQ(received[0], EncodableValue(EncodableMap{{EncodableValue("user"), EncodableValue()}}));
        subscription.cancel();
    }
    pipe.shutDown();
}

// ---- the trace file ----

TEST(AuthTraceLog, LivesInTheUsersOwnFolderOwnerOnlyAndNeverThroughALink) {
    testing_support::TempEnvironment env;
    auth_bridge_testing::TempFolder temp(env.root() + QStringLiteral("/tmp"));
    const QString path = traceLogPath();
    EXPECT_TRUE(path.startsWith(env.appDataDir())) << path.toStdString();
    EXPECT_FALSE(path.startsWith(temp.path()));

    traceLog(QStringLiteral("first step"));
    const QFileInfo written(path);
    ASSERT_TRUE(written.isFile());
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                           QFileDevice::WriteUser | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    EXPECT_EQ(written.permissions() & ~ownerOnly, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(written.absolutePath()).permissions() & ~ownerOnly, QFileDevice::Permissions());

    // A link planted under the trace's name collects nothing.
    const QString elsewhere = env.root() + QStringLiteral("/collected.txt");
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(elsewhere, path));
    traceLog(QStringLiteral("second step"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}
