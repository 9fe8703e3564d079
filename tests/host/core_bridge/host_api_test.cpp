/*
 * Checks the message format between the app and the host's core bridge, one layer below the app
 * client. Requests are encoded by hand, sent through a real pipe and compared with the exact
 * answer: a list of one element for success, a list of three for a failure, or no data at all. The
 * first tests send well-formed and broken requests to the bridge, and the last two feed answers to
 * the app's reader and call a channel without a handler.
 */
#include "host/core_bridge/firebase_core_plugin.h"
#include "platform/cloud_client/channels/core_channel_delegate.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"
#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

using namespace core_bridge;
using engine::EncodableList;
using engine::EncodableValue;

namespace {

// The host's core bridge on one end of a real messenger; requests are sent
// from the app's end as raw messages.
struct Bridge {
    testing_support::TempEnvironment environment;
    engine::MessengerPipe pipe;
    engine::PluginRegistrar registrar{QStringLiteral("FirebaseCorePluginCApi"), pipe.hostEnd(), nullptr};

    Bridge() { firebaseCorePluginCApiRegisterWithRegistrar(registrar); }

    // The raw answer bytes to `message` on the operation's channel.
    QByteArray sendRaw(const QString& channel, const QByteArray& message) {
        // An empty optional means that no reply has come yet, while an empty byte array is a reply
        // without data. The two look alike in the return value, so a missing reply is recorded as
        // a failed check here.
        std::optional<QByteArray> answer;
        pipe.appEnd().send(channel, message, [&](const QByteArray& reply) { answer = reply; });
        EXPECT_TRUE(testing_support::waitUntil([&] { return answer.has_value(); })) << channel.toStdString();
        return answer.value_or(QByteArray());
    }
    EncodableValue send(const QString& channel, const EncodableValue& message) {
        const QByteArray reply = sendRaw(channel, coreMessageCodec().encodeMessage(message));
        // An answer without a readable value becomes a marker text, so a comparison with an
        // expected list fails with something visible instead of stopping the test.
        return coreMessageCodec().decodeMessage(reply).value_or(EncodableValue(QStringLiteral("<no data>")));
    }
};

// Joins prefix and operation with a dot: core("initializeCore") gives the core prefix followed by
// ".initializeCore". The names must match the bridge's channels exactly, or the request reaches no
// handler.
QString core(const char* operation) { return kCoreHostApiPrefix + QLatin1Char('.') + QLatin1String(operation); }
QString app(const char* operation) { return kAppHostApiPrefix + QLatin1Char('.') + QLatin1String(operation); }

// The failure shape has the failure's text in the code position, the fixed word "Error" as message
// and null as details.
EncodableValue failure(const char* text) {
    return EncodableList{EncodableValue(text), EncodableValue("Error"), EncodableValue()};
}

CoreFirebaseOptions options(const QString& apiKey = QStringLiteral("key-1")) {
    CoreFirebaseOptions o;
    o.apiKey = apiKey;
    o.appId = QStringLiteral("1:1:web:1");
    o.messagingSenderId = QStringLiteral("1");
    o.projectId = QStringLiteral("bridge-test");
    return o;
}

}  // namespace

TEST(HostApiConvention, ArgumentFailuresAnswerWithTheirTextAndCallNothing) {
    Bridge bridge;
    const EncodableValue opts = engine::CustomEncodableValue(options());
    struct Case {
        QString channel;
        EncodableValue message;
        EncodableValue expected;
    };
    // The texts tell the causes apart: a null argument is named, a plain value of the wrong kind
    // is a variant failure, a record of the wrong type a cast failure, and a list that is too
    // short a subscript failure. The last two cases are successes, the delete even for an app that
    // does not exist.
    const Case cases[] = {
        {core("initializeApp"), EncodableList{EncodableValue(), opts}, failure("app_name_arg unexpectedly null.")},
        {core("initializeApp"), EncodableList{EncodableValue("never-created"), EncodableValue()},
         failure("initialize_app_request_arg unexpectedly null.")},
        {core("initializeApp"), EncodableList{EncodableValue(), EncodableValue()},
         failure("app_name_arg unexpectedly null.")},  // the first failing argument decides
        {core("initializeApp"), EncodableList{EncodableValue(7), opts}, failure("bad variant access")},
        {core("initializeApp"),
         EncodableList{EncodableValue("never-created"), engine::CustomEncodableValue(CoreDateTime{1, true})},
         failure("Bad any_cast")},
        {core("initializeApp"), EncodableList{EncodableValue("never-created")}, failure("invalid vector subscript")},
        {app("setAutomaticDataCollectionEnabled"), EncodableList{EncodableValue("a"), EncodableValue("yes")},
         failure("bad variant access")},
        {app("setAutomaticResourceManagementEnabled"), EncodableList{EncodableValue("a"), EncodableValue()},
         failure("enabled_arg unexpectedly null.")},
        {app("delete"), EncodableList{}, failure("invalid vector subscript")},
        {app("delete"), EncodableValue("not a list"), failure("bad variant access")},
        {app("setAutomaticDataCollectionEnabled"), EncodableList{EncodableValue("a"), EncodableValue(true)},
         EncodableList{EncodableValue()}},
        {app("delete"), EncodableList{EncodableValue("unknown-app")}, EncodableList{EncodableValue()}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bridge.send(c.channel, c.message), c.expected)
            << c.channel.toStdString() << " " << c.message.kindName();
    }
    // The failing starts above that carry a usable name all use this one, so a single lookup shows
    // that none of them reached the SDK.
    EXPECT_EQ(cloud_sdk::App::getInstance(QStringLiteral("never-created")), nullptr);
}

TEST(HostApiConvention, AnOperationWithoutArgumentsTakesAnyMessage) {
    Bridge bridge;
    for (const EncodableValue& message :
         {EncodableValue(), EncodableValue("junk"), EncodableValue(EncodableList{EncodableValue(1)})}) {
        const EncodableValue answer = bridge.send(core("initializeCore"), message);
        const EncodableList* list = answer.ifList();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->size(), 1u);
        // The payload sits inside the one-element success list, so the running apps are a list
        // within a list.
        EXPECT_TRUE((*list)[0].ifList()) << "the list of running apps";
    }
}

TEST(HostApiConvention, AMessageThatDoesNotDecodeIsAnsweredWithoutData) {
    Bridge bridge;
    // A record whose list is too short, a record with a required field of
    // another kind, a type byte nobody knows, trailing bytes.
    QByteArray shortRecord = coreMessageCodec().encodeMessage(EncodableList{EncodableValue("a"), EncodableValue()});
    QByteArray shortOptions;
    {
        engine::ByteWriter writer(shortOptions);
        writer.writeByte(CoreMessageCodecSerializer::kOptionsType);
        // The type byte and the list are written separately, because the record's own writer would
        // produce the full set of fields. Here the reader meets a record with one field.
        engine::StandardCodecSerializer::standard()->writeValue(EncodableList{EncodableValue("only-key")}, writer);
    }
    QByteArray wrongKind;
    {
        engine::ByteWriter writer(wrongKind);
        writer.writeByte(CoreMessageCodecSerializer::kOptionsType);
        EncodableList fields = CoreMessageCodecSerializer::optionsToList(options());
        // Puts a number in the third place of an otherwise complete field list, so the kind of the
        // value is the only thing wrong.
        fields[2] = EncodableValue(12);
        engine::StandardCodecSerializer::standard()->writeValue(fields, writer);
    }
    // The explicit length and the single-character append matter: the zero byte is really added,
    // where an empty C string would add nothing.
    const QByteArray messages[] = {shortOptions, wrongKind, QByteArray("\xC8", 1), shortRecord + '\x00'};
    for (const QByteArray& message : messages) {
        // Capturing is started and read once per message, as GoogleTest allows one capture at a
        // time and each message must produce its own log line.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(bridge.sendRaw(core("initializeApp"), message).isEmpty());
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_NE(line.find("Unable to decode message on channel " + core("initializeApp").toStdString()),
                  std::string::npos)
            << line;
    }
}

TEST(HostApiConvention, TheAppReadsEveryAnswerShape) {
    using cloud_client::CoreChannelDelegate;
    const engine::StandardMessageCodec codec = coreMessageCodec();
    auto encode = [&](const EncodableValue& v) { return codec.encodeMessage(v); };
    const QString channel = QStringLiteral("quorvel.cloud_core.FirebaseAppHostApi.delete");

    // The last argument says whether null is an acceptable result. A value passes when it is
    // false, and a null passes when it is true.
    EXPECT_EQ(CoreChannelDelegate::readReply(channel, encode(EncodableList{EncodableValue(5)}), false), EncodableValue(5));
    EXPECT_TRUE(CoreChannelDelegate::readReply(channel, encode(EncodableList{EncodableValue()}), true).isNull());

    struct Case {
        QByteArray reply;
        bool nullable;
        QString code;
        QString message;
    };
    // The reader decides by shape. Three elements become code and message, so a failure such as
    // "bad variant access" arrives with its text as code and "Error" as message. One null element
    // fails if null is not allowed, and an empty reply means that nobody answered.
    const Case cases[] = {
        {encode(EncodableList{EncodableValue("not-found"), EncodableValue("No such app."), EncodableValue()}), true,
         QStringLiteral("not-found"), QStringLiteral("No such app.")},
        {encode(failure("bad variant access")), true, QStringLiteral("bad variant access"), QStringLiteral("Error")},
        {encode(EncodableList{EncodableValue()}), false, QStringLiteral("null-error"),
         QStringLiteral("Host platform returned null value for non-null return value.")},
        {QByteArray(), true, QStringLiteral("channel-error"),
         QStringLiteral("Unable to establish connection on channel: \"%1\".").arg(channel)},
    };
    for (const Case& c : cases) {
        try {
            CoreChannelDelegate::readReply(channel, c.reply, c.nullable);
            ADD_FAILURE() << "expected " << c.code.toStdString();
        } catch (const rt::CloudException& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST(HostApiConvention, AChannelNobodyServesIsAChannelError) {
    engine::MessengerPipe pipe;  // no bridge on the host's end
    cloud_client::CoreChannelDelegate delegate(pipe.appEnd());
    try {
        testing_support::runTask(delegate.initializeCore());
        ADD_FAILURE() << "expected a channel error";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("channel-error"));
        // The client puts the full channel name into the text, so the message identifies the
        // operation that found no handler.
        EXPECT_EQ(error.message(),
                  QStringLiteral("Unable to establish connection on channel: \"%1.initializeCore\".")
                      .arg(kCoreHostApiPrefix));
    }
}
