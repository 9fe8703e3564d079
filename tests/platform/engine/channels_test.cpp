/*
 * Exercises three kinds of channel over an in-process pipe: method calls with one answer, plain
 * messages with a reply, and event streams. Handlers sit on the host end and callers on the app
 * end, matched by channel name. Delivery is not immediate, so each test waits for a visible effect
 * before it checks. Answers and events sent from a worker thread are covered too.
 */
#include "platform/engine/basic_message_channel.h"
#include "platform/engine/event_channel.h"
#include "platform/engine/method_channel.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

using engine::EncodableList;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodChannel;
using engine::MethodResult;
using engine::MessengerPipe;
using testing_support::runTask;
using testing_support::waitUntil;

TEST(MethodChannel, CallsGetResultsErrorsOrNothing) {
    MessengerPipe pipe;
    MethodChannel host(pipe.hostEnd(), "calc");
    MethodChannel app(pipe.appEnd(), "calc");
    // Holding a copy of the result keeps its call open after the handler has returned.
    std::vector<MethodResult> later;
    host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        if (call.method == "add") {
            const auto& args = std::get<EncodableList>(call.arguments);
            // integer() reads either width, so 2 and the 64-bit 3 add up, and the sum goes back as
            // a 64-bit 5.
            result.success(EncodableValue(*args[0].integer() + *args[1].integer()));
        } else if (call.method == "fail") {
            result.error("bad-input", "no", EncodableValue("why"));
        } else if (call.method == "later") {
            later.push_back(result);  // answered from a worker thread below
        } else if (call.method == "forgotten") {
            // dropped unanswered
        } else {
            result.notImplemented();
        }
    });

    EXPECT_EQ(runTask(app.call("add", EncodableList{EncodableValue(2), EncodableValue(std::int64_t{3})})),
              EncodableValue(std::int64_t{5}));

    try {
        runTask(app.call("fail"));
        FAIL() << "expected an error";
    } catch (const engine::PlatformException& e) {
        EXPECT_EQ(e.code(), "bad-input");
        EXPECT_EQ(e.errorMessage(), "no");
        EXPECT_EQ(e.details(), EncodableValue("why"));
    }
    // Three ways of getting no answer look alike to the caller: the handler declines, it drops the
    // result unanswered, or no handler is registered under the channel's name.
    EXPECT_THROW(runTask(app.call("unknown")), engine::MissingPluginException);
    EXPECT_THROW(runTask(app.call("forgotten")), engine::MissingPluginException);
    EXPECT_THROW(runTask(MethodChannel(pipe.appEnd(), "nobody").call("x")), engine::MissingPluginException);

    // The call is sent as soon as it is made, before the task is awaited. The wait below relies on
    // that.
    auto pending = app.call("later");
    ASSERT_TRUE(waitUntil([&] { return later.size() == 1; }));
    // The worker has its own copy of the result, and the join comes before the clear. Dropping the
    // remaining copies after the answer must not replace "done" with a missing-plugin reply.
    std::thread worker([result = later[0]] { result.success(EncodableValue("done")); });
    worker.join();
    later.clear();
    EXPECT_EQ(runTask(std::move(pending)), EncodableValue("done"));
}

TEST(BasicMessageChannel, UndecodableMessagesGetAnEmptyReplyWithoutReachingTheHandler) {
    MessengerPipe pipe;
    int handled = 0;
    // The channel object is a temporary; the handler stays registered after it is gone.
    engine::BasicMessageChannel(pipe.hostEnd(), "echo")
        .setMessageHandler([&](const EncodableValue& message, engine::MessageReply reply) {
            ++handled;
            reply(message);
        });

    // The outer optional tells whether a reply came, the inner one whether it carried a value.
    std::optional<std::optional<EncodableValue>> answer;
    engine::BasicMessageChannel(pipe.appEnd(), "echo").send(EncodableValue(1.5), [&](const auto& reply) { answer = reply; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, EncodableValue(1.5));

    QByteArray raw;
    bool replied = false;
    // Sent past the codec: type byte 7 announces a text, 9 its length, and then the message ends.
    pipe.appEnd().send("echo", QByteArray("\x07\x09", 2), [&](const QByteArray& reply) {
        raw = reply;
        replied = true;
    });
    ASSERT_TRUE(waitUntil([&] { return replied; }));
    EXPECT_TRUE(raw.isEmpty());
    EXPECT_EQ(handled, 1);
}

TEST(EventChannel, ListenStreamsEventsUntilCancelOrEnd) {
    MessengerPipe pipe;
    std::unique_ptr<engine::EventSink> sink;
    int cancels = 0;
    EncodableValue listenArguments;
    engine::EventChannel(pipe.hostEnd(), "events")
        .setStreamHandler(std::make_shared<engine::StreamHandlerFunctions>(
            [&](const EncodableValue& args, std::unique_ptr<engine::EventSink> events) -> std::optional<engine::MethodError> {
                listenArguments = args;
                sink = std::move(events);
                return std::nullopt;
            },
            [&](const EncodableValue&) -> std::optional<engine::MethodError> {
                ++cancels;
                return std::nullopt;
            }));

    QList<EncodableValue> events;
    QStringList errors;
    bool done = false;
    engine::EventChannel listener(pipe.appEnd(), "events");
    auto subscription = listener.listen(EncodableValue("query-1"),
                                        {[&](const EncodableValue& e) { events.append(e); },
                                         [&](const engine::MethodError& e) { errors.append(e.code); },
                                         [&] { done = true; }});
    ASSERT_TRUE(waitUntil([&] { return sink != nullptr; }));
    EXPECT_EQ(listenArguments, EncodableValue("query-1"));

    // The error lies between the two successes and order is kept, so waiting for two events also
    // covers the error.
    std::thread worker([&] {
        sink->success(EncodableValue(1));
        sink->error("unavailable", "offline");
        sink->success(EncodableValue(2));
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, QList<EncodableValue>({EncodableValue(1), EncodableValue(2)}));
    EXPECT_EQ(errors, QStringList({"unavailable"}));

    subscription.cancel();
    ASSERT_TRUE(waitUntil([&] { return cancels == 1; }));
    sink->success(EncodableValue(3));  // after cancel: dropped by the sink
    // Gives an event that slipped through the chance to arrive before the count is checked.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 2);

    // A second listen, ended by the producer.
    auto second = listener.listen(EncodableValue(), {[&](const EncodableValue& e) { events.append(e); }, nullptr,
                                                     [&] { done = true; }});
    // The sink of the first listen is still set, so it alone proves nothing. The empty arguments
    // show that the second listen has arrived.
    ASSERT_TRUE(waitUntil([&] { return sink != nullptr && listenArguments.isNull(); }));
    sink->success(EncodableValue(4));
    sink->endOfStream();
    // Sent after the end, so it must be dropped: the last event stays 4.
    sink->success(EncodableValue(5));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(events.back(), EncodableValue(4));
    EXPECT_FALSE(second.isActive());
}
