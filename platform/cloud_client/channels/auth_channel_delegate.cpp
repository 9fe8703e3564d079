/*
 * Carries the authentication client's operations over the host's binary message channels. An
 * operation encodes its arguments as a list, sends it on the channel named for it and suspends in
 * request() until the reply is decoded and checked; returned records are then converted to the
 * client's own types. A sign-in stream takes two steps: a registration request whose answer names
 * an event channel, then a listen on that channel. Users from records and from events both end in
 * AuthUser::fromDetailsList(), so the two paths apply the same checks.
 */
#include "platform/cloud_client/channels/auth_channel_delegate.h"

#include "platform/cloud_client/channels/host_api_reply.h"

#include "platform/cloud_wire/auth_codec.h"
#include "platform/engine/event_channel.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/value_conversion.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace cloud_client {

using cloud_wire::AuthOperation;
using cloud_wire::AuthUserOperation;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableValue;

namespace {

// Requests are written and replies read with this one codec, taken for the app's side of the wire.
const engine::StandardMessageCodec& codec() { return cloud_wire::authMessageCodec(cloud_wire::AuthWireSide::App); }

// The first argument of each operation and stream registration here: it tells the host which app
// is meant. The message's other two fields are left unset.
EncodableValue appArgument(const QString& appName) {
    return EncodableValue(CustomEncodableValue(cloud_wire::AuthAppMessage{appName, std::nullopt, std::nullopt}));
}

QString answerText(const EncodableValue& value) {
    if (const QString* text = value.ifText()) return *text;
    return {};
}

// Used when a reply was read but does not hold the expected record, so that callers still get a
// CloudException of this plugin, with the code "unknown".
[[noreturn]] void missingAnswer(const QString& what) {
    throw rt::CloudException(QStringLiteral("unknown"), QStringLiteral("The host answered with no %1.").arg(what),
                             kAuthPlugin);
}

// The reference points into `value`, so the caller must keep that value in a named variable until
// the record is converted. An answer that is not a custom value, or holds another record type,
// ends in missingAnswer().
template <typename R>
const R& recordOf(const EncodableValue& value, const QString& what) {
    const CustomEncodableValue* custom = value.ifCustom();
    const R* record = custom ? custom->get<R>() : nullptr;
    if (!record) missingAnswer(what);
    return *record;
}

// A sign-in stream over the host's event channel: the registration request
// first, then the listen on the channel it names. Ending the handle ends
// whichever step is running.
class ChannelStream final : public ListenHandle {
public:
    // Shared so that the pending registration reply can watch it through a weak pointer. The
    // subscription stays default-constructed until that reply has arrived and the listen has
    // begun.
    struct State {
        bool ended = false;
        engine::EventSubscription subscription;
    };

    ChannelStream() : _state(std::make_shared<State>()) {}
    ~ChannelStream() override {
        // The flag stops a registration reply that is still to come from starting a listen; the
        // cancel ends a listen that has already begun. Both are done because the handle may be
        // destroyed in either step.
        _state->ended = true;
        _state->subscription.cancel();
    }
    const std::shared_ptr<State>& state() const { return _state; }

private:
    std::shared_ptr<State> _state;
};

}  // namespace

// ---- answers ----

EncodableValue AuthChannelDelegate::readReply(const QString& channel, const QByteArray& reply, bool nullable) {
    // Shared by request() and the stream registration, so host errors in either are read the same
    // way and under the same plugin name.
    return readHostApiResult(channel, reply, codec().decodeMessage(reply), nullable, kAuthPlugin);
}

// Sends one request and resumes with its checked result. `nullable` is true for operations that
// answer nothing, such as signOut(), and false where a record must follow. The parameters are
// taken by value because they have to live in the coroutine across the wait; `channel` is used
// again after it.
QCoro::Task<EncodableValue> AuthChannelDelegate::request(QString channel, EncodableList arguments, bool nullable) {
    const QByteArray message = codec().encodeMessage(EncodableValue(std::move(arguments)));
    engine::detail::CallbackAwaitable<QByteArray> answer;
    _messenger->send(channel, message, answer.resolver());
    const QByteArray reply = co_await answer;
    co_return readReply(channel, reply, nullable);
}

// ---- records ----

AuthUser AuthChannelDelegate::toAuthUser(const cloud_wire::InternalUserDetails& details) {
    // One reader for the user, whether it comes as a record or in an event.
    const std::optional<rt::Value> plain = engine::toRtValue(EncodableValue(details.toPlainList()));
    // Both a failed conversion to a plain value and a null user leave `user` empty, and the next
    // line turns that into an exception. Wrongly shaped fields throw from fromDetailsList()
    // itself.
    std::optional<AuthUser> user = plain ? AuthUser::fromDetailsList(*plain) : std::nullopt;
    if (!user) missingAnswer(QStringLiteral("user"));
    // `*user` is not a plain local name, so without the move the whole user would be copied.
    return std::move(*user);
}

// Absent parts stay absent: no user record leaves result.user unset, and no extra information
// leaves additionalUserInfo unset. Within the extra information, an absent providerId or username
// becomes an empty text.
UserCredential AuthChannelDelegate::toUserCredential(const cloud_wire::InternalUserCredential& credential) {
    UserCredential result;
    if (credential.user) result.user = toAuthUser(*credential.user);
    if (const auto& extra = credential.additionalUserInfo) {
        AdditionalUserInfo info;
        info.isNewUser = extra->isNewUser;
        info.providerId = extra->providerId.value_or(QString());
        info.username = extra->username.value_or(QString());
        if (extra->profile) {
            const std::optional<rt::Value> profile = engine::toRtValue(EncodableValue(*extra->profile));
            // A profile that cannot be converted or is not a map is dropped, leaving info.profile
            // empty; the sign-in itself still succeeds.
            if (profile && profile->ifMap()) info.profile = profile->asMap();
        }
        result.additionalUserInfo = std::move(info);
    }
    return result;
}

// A missing "user" key and a null user mean different things: {"user": null} gives nobody, a
// sign-out, while an event without the key throws. Treating the second as the first would report a
// sign-out that never happened.
std::optional<AuthUser> AuthChannelDelegate::userOfEvent(const EncodableValue& event) {
    const engine::EncodableMap* map = event.ifMap();
    const EncodableValue* user = map ? map->find(QStringLiteral("user")) : nullptr;
    if (!user) throw rt::FormatException(QStringLiteral("A sign-in event without its user."));
    const std::optional<rt::Value> plain = engine::toRtValue(*user);
    if (!plain) throw rt::FormatException(QStringLiteral("A sign-in event's user is not a plain value."));
    return AuthUser::fromDetailsList(*plain);
}

// ---- streams ----

std::unique_ptr<ListenHandle> AuthChannelDelegate::listen(AuthOperation registration, QString appName,
                                                          AuthUserCallback onUser) {
    // The stream is made before the request goes out, so the caller holds a handle that can end it
    // even while the registration is unanswered.
    auto stream = std::make_unique<ChannelStream>();
    const QString channel = cloud_wire::authChannelName(registration);
    const QByteArray message = codec().encodeMessage(EncodableValue(EncodableList{appArgument(appName)}));
    std::weak_ptr<ChannelStream::State> weak = stream->state();
    // The messenger is captured instead of `this`, so the reply does not need the delegate to
    // exist any more, but the messenger must still be there when the reply runs.
    engine::BinaryMessenger* messenger = _messenger;
    // The answer arrives on this thread, the messenger's.
    _messenger->send(channel, message, [weak, messenger, channel, appName, onUser](const QByteArray& reply) {
        const auto state = weak.lock();
        // With the handle destroyed before the answer, the state is normally gone and lock() gives
        // null; the flag covers a state that something else still holds. Either way no listen is
        // started.
        if (!state || state->ended) return;
        QString eventChannel;
        try {
            eventChannel = answerText(readReply(channel, reply, false));
        } catch (const std::exception& error) {
            // listen() has already returned its handle, so a failed registration cannot be thrown
            // to the caller. It is logged, and the stream then stays silent.
            rt::logFailure(QStringLiteral("listen to the sign-in changes of %1").arg(appName), error);
            return;
        }
        engine::EventCallbacks callbacks;
        callbacks.onEvent = [onUser, appName](const EncodableValue& event) {
            std::optional<AuthUser> user;
            try {
                // An unreadable event is logged and skipped, and the subscription goes on with the
                // next one. onUser is called after the try block, so an exception from the
                // subscriber is not mistaken for a bad event.
                user = userOfEvent(event);
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("read a sign-in change of %1").arg(appName), error);
                return;
            }
            onUser(user);
        };
        callbacks.onError = [appName](const engine::MethodError& error) {
            // All three texts go into one arg() call, so a "%1" inside the host's message is not
            // taken for a placeholder.
            rt::logDebug(QStringLiteral("Failed to listen to the sign-in changes of %1: %2 %3")
                             .arg(appName, error.code, error.message));
        };
        // Stored in the shared state so that the handle's destructor can cancel it.
        state->subscription = engine::EventChannel(*messenger, eventChannel).listen(EncodableValue(), callbacks);
    });
    return stream;
}

std::unique_ptr<ListenHandle> AuthChannelDelegate::registerAuthStateListener(QString appName,
                                                                            AuthUserCallback onUser) {
    return listen(AuthOperation::registerAuthStateListener, std::move(appName), std::move(onUser));
}

std::unique_ptr<ListenHandle> AuthChannelDelegate::registerIdTokenListener(QString appName, AuthUserCallback onUser) {
    return listen(AuthOperation::registerIdTokenListener, std::move(appName), std::move(onUser));
}

// ---- accounts ----

QCoro::Task<UserCredential> AuthChannelDelegate::createUserWithEmailAndPassword(QString appName, QString email,
                                                                               QString password) {
    // Channel and arguments are named before the await: GCC 12 mishandles
    // non-trivial temporaries built inside a co_await expression.
    const QString channel = cloud_wire::authChannelName(AuthOperation::createUserWithEmailAndPassword);
    // The host receives a list without names, so the order is the contract: app, email, password.
    EncodableList arguments{appArgument(appName), EncodableValue(email), EncodableValue(password)};
    const EncodableValue result = co_await request(channel, std::move(arguments), false);
    co_return toUserCredential(recordOf<cloud_wire::InternalUserCredential>(result, QStringLiteral("credential")));
}

QCoro::Task<UserCredential> AuthChannelDelegate::signInWithEmailAndPassword(QString appName, QString email,
                                                                           QString password) {
    // Named locals as in createUserWithEmailAndPassword(), and for the same compiler reason; do
    // not fold them into the co_await.
    const QString channel = cloud_wire::authChannelName(AuthOperation::signInWithEmailAndPassword);
    EncodableList arguments{appArgument(appName), EncodableValue(email), EncodableValue(password)};
    const EncodableValue result = co_await request(channel, std::move(arguments), false);
    co_return toUserCredential(recordOf<cloud_wire::InternalUserCredential>(result, QStringLiteral("credential")));
}

QCoro::Task<> AuthChannelDelegate::signOut(QString appName) {
    const QString channel = cloud_wire::authChannelName(AuthOperation::signOut);
    EncodableList arguments{appArgument(appName)};
    // The result is dropped, but the await still matters: a failure reported by the host is thrown
    // from it.
    co_await request(channel, std::move(arguments), true);
}

QCoro::Task<> AuthChannelDelegate::sendPasswordResetEmail(QString appName, QString email) {
    const QString channel = cloud_wire::authChannelName(AuthOperation::sendPasswordResetEmail);
    // No action-code settings: the link is the service's own.
    EncodableList arguments{appArgument(appName), EncodableValue(email), EncodableValue()};
    co_await request(channel, std::move(arguments), true);
}

// ---- the signed-in user ----

QCoro::Task<> AuthChannelDelegate::deleteUser(QString appName) {
    const QString channel = cloud_wire::authChannelName(AuthUserOperation::deleteUser);
    EncodableList arguments{appArgument(appName)};
    co_await request(channel, std::move(arguments), true);
}

QCoro::Task<> AuthChannelDelegate::sendEmailVerification(QString appName) {
    const QString channel = cloud_wire::authChannelName(AuthUserOperation::sendEmailVerification);
    // The second argument is an empty value that holds its place in the list, as no settings are
    // given.
    EncodableList arguments{appArgument(appName), EncodableValue()};
    co_await request(channel, std::move(arguments), true);
}

QCoro::Task<AuthUser> AuthChannelDelegate::updateProfile(QString appName, UserProfileChange change) {
    const QString channel = cloud_wire::authChannelName(AuthUserOperation::updateProfile);
    // The flags travel beside the texts because an absent text alone is ambiguous. Changing just
    // the name to "Ana" sends "Ana", no photo, true, false, so the photo is left as it is; no
    // photo with its flag true would clear it.
    const cloud_wire::InternalUserProfile profile{change.displayName, change.photoUrl, change.displayNameChanged,
                                                  change.photoUrlChanged};
    EncodableList arguments{appArgument(appName), EncodableValue(CustomEncodableValue(profile))};
    const EncodableValue result = co_await request(channel, std::move(arguments), false);
    co_return toAuthUser(recordOf<cloud_wire::InternalUserDetails>(result, QStringLiteral("user")));
}

// True only when the host gave this plugin's constants as a map and that map has no current user.
// Missing constants give false, since they say nothing about the sign-in state; an entry for the
// current user gives false too.
bool AuthChannelDelegate::startedSignedOut(const CloudApp& app) {
    const rt::Value* constants = app.pluginConstants.find(cloud_wire::kAuthPluginConstantsKey);
    const rt::Map* bridge = constants ? constants->ifMap() : nullptr;
    return bridge && !bridge->contains(cloud_wire::kAppCurrentUserConstant);
}

}  // namespace cloud_client
