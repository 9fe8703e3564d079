#pragma once

// The authentication client's delegate in the program: every operation is
// one request on the host's authentication channels (one channel per
// operation, the arguments as a list, the shared authentication codec), and
// the answer is read as the host's bridges write it:
//   [result]                  the result (null where the operation has none)
//   [code, message, details]  a failure: rt::CloudException(code, message, "firebase_auth")
//   no data                   "channel-error": nobody serves the channel
// A null result where one is required is "null-error".
//
// The sign-in streams: the host answers the name of an event channel, on
// which the delegate then listens; each event is {"user": plain details or
// null}. Events arrive on the app's thread.

#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/auth_delegate.h"
#include "platform/cloud_wire/auth_channels.h"
#include "platform/cloud_wire/auth_messages.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/encodable_value.h"

namespace cloud_client {

class AuthChannelDelegate final : public AuthDelegate {
public:
    // `messenger` is the app's end of its engine's channels; it outlives the
    // delegate and every stream it opens. Use on the messenger's thread.
    explicit AuthChannelDelegate(engine::BinaryMessenger& messenger) : _messenger(&messenger) {}

    std::unique_ptr<ListenHandle> registerAuthStateListener(QString appName, AuthUserCallback onUser) override;
    std::unique_ptr<ListenHandle> registerIdTokenListener(QString appName, AuthUserCallback onUser) override;
    QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString appName, QString email,
                                                              QString password) override;
    QCoro::Task<UserCredential> signInWithEmailAndPassword(QString appName, QString email, QString password) override;
    QCoro::Task<> signOut(QString appName) override;
    QCoro::Task<> sendPasswordResetEmail(QString appName, QString email) override;
    QCoro::Task<> deleteUser(QString appName) override;
    QCoro::Task<> sendEmailVerification(QString appName) override;
    QCoro::Task<AuthUser> updateProfile(QString appName, UserProfileChange change) override;

    // Sends one request and reads its answer; a null result is allowed only
    // when `nullable`. Throws rt::CloudException (plugin "firebase_auth").
    QCoro::Task<engine::EncodableValue> request(QString channel, engine::EncodableList arguments, bool nullable);

    // The answer as the app reads it: the result, or rt::CloudException.
    static engine::EncodableValue readReply(const QString& channel, const QByteArray& reply, bool nullable);

    // The client's records of the host's.
    static AuthUser toAuthUser(const cloud_wire::InternalUserDetails& details);
    static UserCredential toUserCredential(const cloud_wire::InternalUserCredential& credential);
    // An event's "user" value; nothing for null. Throws rt::FormatException
    // for another shape.
    static std::optional<AuthUser> userOfEvent(const engine::EncodableValue& event);
    // Whether the host's answer to the app's start says nobody is signed in:
    // its authentication bridge's constants are there and name no user (the
    // bridge answers once the saved sign-in is restored). False when the
    // answer does not tell.
    static bool startedSignedOut(const CloudApp& app);

private:
    std::unique_ptr<ListenHandle> listen(cloud_wire::AuthOperation registration, QString appName,
                                         AuthUserCallback onUser);

    engine::BinaryMessenger* _messenger;
};

}  // namespace cloud_client
