/*
 * Turns each request on an authentication channel into one call of a host interface. A request
 * carries positional arguments: the app record at 0, the operation's own arguments from 1 on. Its
 * handler reads them from the message, wraps the raw reply in a callback of the operation's result
 * type and passes everything to the interface object. The setUp methods install these handlers, or
 * remove them when the object is null. The handlers keep just the plain pointer, so the object has
 * to outlive its registration.
 */
#include "host/auth_bridge/firebase_auth_host_api.h"

namespace auth_bridge {

using cloud_wire::AuthOperation;
using cloud_wire::AuthUserOperation;
using engine::EncodableValue;
using engine::MessageReply;
using host_api::Arguments;
using host_api::doneReply;
using host_api::resultReply;

namespace {

// Installs `handler` on the operation's channel, or removes the channel's
// handler when the interface object is absent.
template <typename Operation>
void serve(engine::BinaryMessenger& messenger, Operation operation, const QString& suffix, bool installed,
           host_api::RequestHandler handler) {
    // The channel name is built from the operation and the suffix, so a removal reaches a handler
    // only with the suffix it was installed with. When `installed` is false, the given handler
    // holds a null interface pointer; it is dropped uncalled and an empty one takes its place.
    host_api::serve(messenger, cloud_wire::authChannelName(operation, suffix), hostAuthCodec(),
                    installed ? std::move(handler) : host_api::RequestHandler());
}

// Position 0 is the app in every request, which is why the operations' own arguments start at 1.
// The result is a reference, not a copy, so use it only while the handler's message and `args` are
// alive.
const AuthAppMessage& appOf(const Arguments& args) { return args.record<AuthAppMessage>(0, "app"); }

// Installs a handler on an operation's channel.
using Install = std::function<void(AuthOperation, host_api::RequestHandler)>;
using Op = AuthOperation;

// The listeners, the emulator, the language, the settings and reCAPTCHA.
void serveAuthSettings(const Install& install, FirebaseAuthHostApi* api) {
    // The interface pointer is captured by value because the handler runs after the installing
    // call has returned. The reply is moved into the result callback, so the handler itself must
    // not use it afterwards.
    install(Op::registerIdTokenListener, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->registerIdTokenListener(appOf(args), resultReply<QString>(std::move(reply)));
    });
    // The type given to resultReply is the one the interface method yields on success, and has to
    // agree with the ResultReply in its declaration.
    install(Op::registerAuthStateListener, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->registerAuthStateListener(appOf(args), resultReply<QString>(std::move(reply)));
    });
    install(Op::useEmulator, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // Separate statements fix the order in which the arguments are read, because C++ leaves
        // the evaluation order within a call's argument list unspecified. For the arguments app,
        // host, 9099, position 0 gives the app, 1 the host and 2 the port 9099.
        const QString host = args.text(1, "host");
        const std::int64_t port = args.integer(2, "port");
        api->useEmulator(app, host, port, doneReply(std::move(reply)));
    });
    install(Op::setLanguageCode, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // Null or any other kind than a text means "no code".
        const std::optional<QString> code = args.optionalText(1);
        // The pointer leads into the local `code`, which ends with this handler. An implementation
        // that needs the text after its method has returned must copy it.
        api->setLanguageCode(app, code ? &*code : nullptr, resultReply<QString>(std::move(reply)));
    });
    install(Op::setSettings, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // The app was read by the statement above, so the settings record is read second, whatever
        // order the compiler picks for the arguments of this call.
        api->setSettings(app, args.record<InternalFirebaseAuthSettings>(1, "settings"), doneReply(std::move(reply)));
    });
    install(Op::initializeRecaptchaConfig, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->initializeRecaptchaConfig(appOf(args), doneReply(std::move(reply)));
    });
}

// E-mailed action codes: password resets, sign-in links, the methods of an address.
void serveActionCodes(const Install& install, FirebaseAuthHostApi* api) {
    install(Op::applyActionCode, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->applyActionCode(app, args.text(1, "code"), doneReply(std::move(reply)));
    });
    // Checking a code answers with a record about it, while applying one reports just success or
    // an error; hence resultReply here and doneReply above.
    install(Op::checkActionCode, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->checkActionCode(app, args.text(1, "code"), resultReply<InternalActionCodeInfo>(std::move(reply)));
    });
    install(Op::confirmPasswordReset, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // Both arguments are texts, so swapped positions would still compile. The code is at 1 and
        // the new password at 2, matching the parameter order of the interface method.
        const QString code = args.text(1, "code");
        const QString newPassword = args.text(2, "new_password");
        api->confirmPasswordReset(app, code, newPassword, doneReply(std::move(reply)));
    });
    install(Op::sendPasswordResetEmail, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        const QString email = args.text(1, "email");
        // These settings may be missing from the request. The call below then passes a null
        // pointer, which the implementation has to test before use.
        const auto settings = args.optionalRecord<InternalActionCodeSettings>(2);
        api->sendPasswordResetEmail(app, email, settings ? &*settings : nullptr, doneReply(std::move(reply)));
    });
    install(Op::sendSignInLinkToEmail, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        const QString email = args.text(1, "email");
        // The sign-in link needs its settings, so they are read as a required record and passed by
        // reference. The implementation has no null case to handle, unlike in
        // sendPasswordResetEmail.
        const auto& settings = args.record<InternalActionCodeSettings>(2, "action_code_settings");
        api->sendSignInLinkToEmail(app, email, settings, doneReply(std::move(reply)));
    });
    install(Op::verifyPasswordResetCode, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->verifyPasswordResetCode(app, args.text(1, "code"), resultReply<QString>(std::move(reply)));
    });
    install(Op::fetchSignInMethodsForEmail, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // EncodableList does not fix the type of its elements, so the compiler does not check what
        // an implementation puts in. The elements must be values that the channel's codec can
        // write.
        api->fetchSignInMethodsForEmail(app, args.text(1, "email"),
                                        resultReply<engine::EncodableList>(std::move(reply)));
    });
}

// Creating an account, every way of signing in, signing out and revoking tokens.
void serveSignIn(const Install& install, FirebaseAuthHostApi* api) {
    // Creating an account and every way of signing in below answer with the same
    // InternalUserCredential, so a new way of signing in should use that result type too.
    install(Op::createUserWithEmailAndPassword, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        const QString email = args.text(1, "email");
        const QString password = args.text(2, "password");
        api->createUserWithEmailAndPassword(app, email, password, resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::signInAnonymously, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->signInAnonymously(appOf(args), resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::signInWithCredential, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // The credential is passed on as the request's map, and this handler looks at none of its
        // entries. A missing "signInMethod", for example, shows only when the implementation reads
        // the map, as buildAuthCredential does.
        api->signInWithCredential(app, args.map(1, "input"), resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::signInWithCustomToken, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->signInWithCustomToken(app, args.text(1, "token"), resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::signInWithEmailAndPassword, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        const QString email = args.text(1, "email");
        const QString password = args.text(2, "password");
        api->signInWithEmailAndPassword(app, email, password, resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::signInWithEmailLink, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        const QString email = args.text(1, "email");
        const QString emailLink = args.text(2, "email_link");
        api->signInWithEmailLink(app, email, emailLink, resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::signInWithProvider, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // The provider record is passed by reference and belongs to this request. An
        // implementation whose sign-in goes on after the method returns must first copy what it
        // needs from it.
        const auto& provider = args.record<InternalSignInProvider>(1, "sign_in_provider");
        api->signInWithProvider(app, provider, resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::signOut, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->signOut(appOf(args), doneReply(std::move(reply)));
    });
    install(Op::verifyPhoneNumber, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->verifyPhoneNumber(app, args.record<InternalVerifyPhoneNumberRequest>(1, "request"),
                               resultReply<QString>(std::move(reply)));
    });
    // The two revoking operations take the same shape of request, the app and one text, but have
    // separate channels: the authorization code arrives here, the access token on the next one.
    install(Op::revokeTokenWithAuthorizationCode, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->revokeTokenWithAuthorizationCode(app, args.text(1, "authorization_code"), doneReply(std::move(reply)));
    });
    install(Op::revokeAccessToken, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->revokeAccessToken(app, args.text(1, "access_token"), doneReply(std::move(reply)));
    });
}

}  // namespace

void FirebaseAuthHostApi::setUp(engine::BinaryMessenger& messenger, FirebaseAuthHostApi* api, const QString& suffix) {
    // Decided once for the whole call, so the three groups below are either all installed or all
    // removed.
    const bool on = api != nullptr;
    // Capturing by reference is enough here, because this function is used only until setUp
    // returns. The request handlers stay longer, and they capture nothing but `api`. The
    // std::function type lets the group functions be ordinary functions instead of templates.
    const Install install = [&](AuthOperation operation, host_api::RequestHandler handler) {
        serve(messenger, operation, suffix, on, std::move(handler));
    };
    // Each operation belongs to just one of the groups, so the order of these calls does not
    // matter. A new operation needs an entry in one of them, or this set-up gives its channel no
    // handler.
    serveAuthSettings(install, api);
    serveActionCodes(install, api);
    serveSignIn(install, api);
}

// Serves the operations on the signed-in user by the same scheme, but in a single function. It
// covers this interface only, so taking down the whole bridge needs a setUp call with nullptr for
// each of the two interfaces.
void FirebaseAuthUserHostApi::setUp(engine::BinaryMessenger& messenger, FirebaseAuthUserHostApi* api,
                                    const QString& suffix) {
    const bool on = api != nullptr;
    // `serve` is a template over the operation type, so it works unchanged with the user
    // operations. The alias below hides the outer `Op` inside this function, and each entry here
    // therefore names an AuthUserOperation.
    auto install = [&](AuthUserOperation operation, host_api::RequestHandler handler) {
        serve(messenger, operation, suffix, on, std::move(handler));
    };
    using Op = AuthUserOperation;

    install(Op::deleteUser, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->deleteUser(appOf(args), doneReply(std::move(reply)));
    });
    install(Op::getIdToken, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->getIdToken(app, args.boolean(1, "force_refresh"), resultReply<InternalIdTokenResult>(std::move(reply)));
    });
    // Linking and reauthenticating take their credential as the same kind of map as
    // signInWithCredential, so one conversion can serve all three.
    install(Op::linkWithCredential, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->linkWithCredential(app, args.map(1, "input"), resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::linkWithProvider, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->linkWithProvider(app, args.record<InternalSignInProvider>(1, "sign_in_provider"),
                              resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::reauthenticateWithCredential, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->reauthenticateWithCredential(app, args.map(1, "input"),
                                          resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::reauthenticateWithProvider, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->reauthenticateWithProvider(app, args.record<InternalSignInProvider>(1, "sign_in_provider"),
                                        resultReply<InternalUserCredential>(std::move(reply)));
    });
    // The answer carries the user's details, so the app gets the reloaded state without a second
    // request.
    install(Op::reload, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->reload(appOf(args), resultReply<InternalUserDetails>(std::move(reply)));
    });
    install(Op::sendEmailVerification, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // No text comes before the settings in this request, so they stand at position 1. In
        // verifyBeforeUpdateEmail the new address takes 1 and the settings move to 2.
        const auto settings = args.optionalRecord<InternalActionCodeSettings>(1);
        api->sendEmailVerification(app, settings ? &*settings : nullptr, doneReply(std::move(reply)));
    });
    install(Op::unlink, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->unlink(app, args.text(1, "provider_id"), resultReply<InternalUserCredential>(std::move(reply)));
    });
    install(Op::updateEmail, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->updateEmail(app, args.text(1, "new_email"), resultReply<InternalUserDetails>(std::move(reply)));
    });
    // Differs from confirmPasswordReset in both directions: no code comes with the new password,
    // and the answer is the user's details instead of plain success.
    install(Op::updatePassword, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->updatePassword(app, args.text(1, "new_password"), resultReply<InternalUserDetails>(std::move(reply)));
    });
    install(Op::updatePhoneNumber, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // The map has the general credential form, though the operation is about a phone number.
        // buildProviderCredential accepts only the method "phone" and throws for others, whereas
        // buildAuthCredential is the builder for the sign-in maps.
        api->updatePhoneNumber(app, args.map(1, "input"), resultReply<InternalUserDetails>(std::move(reply)));
    });
    install(Op::updateProfile, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        api->updateProfile(app, args.record<InternalUserProfile>(1, "profile"),
                           resultReply<InternalUserDetails>(std::move(reply)));
    });
    install(Op::verifyBeforeUpdateEmail, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const AuthAppMessage& app = appOf(args);
        // The address is read before the optional settings and kept in a local, which stays valid
        // for the whole call but not beyond it.
        const QString newEmail = args.text(1, "new_email");
        const auto settings = args.optionalRecord<InternalActionCodeSettings>(2);
        api->verifyBeforeUpdateEmail(app, newEmail, settings ? &*settings : nullptr, doneReply(std::move(reply)));
    });
}

}  // namespace auth_bridge
