/*
 * Tests a messenger pipe with two ends: a message sent from one end goes to the handler the other
 * end has set for that channel, and the answer travels back through a ReplyHandle to the sender's
 * callback. Before shutdown both legs depend on the event loop, so a test sends, waits with
 * waitUntil and then looks at what its Replies collectors gathered. The cases cover order,
 * replacing handlers, single replies, replies from a worker thread, and shutdown, after which a
 * send is answered inside the call itself.
 */
#include "platform/engine/binary_messenger.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using engine::MessengerPipe;
using engine::ReplyHandle;
using testing_support::waitUntil;

namespace {

// Lets already posted calls run.
void drainEvents() {
    // Repeated so that a call posted while another is being handled gets its turn too; a surplus
    // reply would show up here.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Dereferences the application instance, so it must exist before a reply is checked.
bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The callback holds this object's address, so a collector must stay in place until its replies
// have come.
struct Replies {
    QList<QByteArray> received;
    // Sticky: one reply off the GUI thread sets it and nothing clears it.
    bool offThread = false;
    engine::BinaryReplyCallback callback() {
        return [this](const QByteArray& reply) {
            received.append(reply);
            if (!onGuiThread()) offThread = true;
        };
    }
};

}  // namespace

TEST(Messenger, DeliversLaterInOrderToTheOtherEndsHandler) {
    MessengerPipe pipe;
    QStringList seen;
    pipe.appEnd().setMessageHandler("ch", [&](const QByteArray& message, ReplyHandle reply) {
        seen.append(QString::fromUtf8(message));
        reply(message + "!");
    });
    // The host's own end has no handler of that name: handlers are per end.
    Replies replies;
    // Three sends before the loop turns: the handler has seen nothing yet, and later the replies
    // come back in sending order as 1!, 2!, 3!.
    for (const char* m : {"1", "2", "3"}) pipe.hostEnd().send("ch", m, replies.callback());
    EXPECT_TRUE(seen.isEmpty()) << "delivery must not run inside send()";

    ASSERT_TRUE(waitUntil([&] { return replies.received.size() == 3; }));
    EXPECT_EQ(seen, QStringList({"1", "2", "3"}));
    EXPECT_EQ(replies.received, QList<QByteArray>({"1!", "2!", "3!"}));
    EXPECT_FALSE(replies.offThread);

    // Messages the app sends go to the host's handlers, not its own.
    Replies back;
    // If this reached the app's own handler the answer would be "x!" and seen would grow to 4; the
    // host end has no handler, so the reply is empty.
    pipe.appEnd().send("ch", "x", back.callback());
    ASSERT_TRUE(waitUntil([&] { return back.received.size() == 1; }));
    EXPECT_TRUE(back.received[0].isEmpty());
    EXPECT_EQ(seen.size(), 3);
}

TEST(Messenger, OneHandlerPerChannelReplacedOrRemoved) {
    MessengerPipe pipe;
    pipe.appEnd().setMessageHandler("ch", [](const QByteArray&, ReplyHandle reply) { reply("old"); });
    // Setting a second handler replaces the first, so one message gets "new" and no "old".
    pipe.appEnd().setMessageHandler("ch", [](const QByteArray&, ReplyHandle reply) { reply("new"); });
    Replies replies;
    pipe.hostEnd().send("ch", "m", replies.callback());
    ASSERT_TRUE(waitUntil([&] { return replies.received.size() == 1; }));
    EXPECT_EQ(replies.received[0], "new");

    // A null handler removes the entry; the sender still gets a reply, an empty one, just as for a
    // channel without a handler.
    pipe.appEnd().setMessageHandler("ch", nullptr);
    pipe.hostEnd().send("ch", "m", replies.callback());
    ASSERT_TRUE(waitUntil([&] { return replies.received.size() == 2; }));
    EXPECT_TRUE(replies.received[1].isEmpty());
}

TEST(Messenger, EveryReplyArrivesExactlyOnce) {
    MessengerPipe pipe;
    std::vector<ReplyHandle> kept;
    pipe.appEnd().setMessageHandler("twice", [](const QByteArray&, ReplyHandle reply) {
        reply("first");
        reply("second");
    });
    pipe.appEnd().setMessageHandler("empty", [](const QByteArray&, ReplyHandle reply) { reply(QByteArray()); });
    // Returns without answering or keeping the handle, so the empty reply has to come from the
    // handle's release.
    pipe.appEnd().setMessageHandler("dropped", [](const QByteArray&, ReplyHandle) {});
    pipe.appEnd().setMessageHandler("throws", [](const QByteArray&, ReplyHandle) { throw std::runtime_error("x"); });

    Replies twice, empty, dropped, throws;
    pipe.hostEnd().send("twice", "", twice.callback());
    pipe.hostEnd().send("empty", "", empty.callback());
    pipe.hostEnd().send("dropped", "", dropped.callback());
    pipe.hostEnd().send("throws", "", throws.callback());
    // This message was sent last and delivery keeps the order, so the other three handlers have
    // run by now; draining then gives a second reply the chance to appear.
    ASSERT_TRUE(waitUntil([&] { return throws.received.size() == 1; }));
    drainEvents();

    EXPECT_EQ(twice.received, QList<QByteArray>({"first"}));
    EXPECT_EQ(empty.received, QList<QByteArray>({QByteArray()}));
    EXPECT_EQ(dropped.received, QList<QByteArray>({QByteArray()}));
    EXPECT_EQ(throws.received, QList<QByteArray>({QByteArray()}));
}

TEST(Messenger, RepliesFromAnotherThreadArriveOnTheSendersThread) {
    MessengerPipe pipe;
    ReplyHandle held;
    // Keeping a copy of the handle postpones the answer beyond the handler's return.
    pipe.appEnd().setMessageHandler("ch", [&](const QByteArray&, ReplyHandle reply) { held = reply; });
    Replies replies;
    pipe.hostEnd().send("ch", "", replies.callback());
    // The wait relies on an empty handle reporting answered() as true; it turns false once the
    // handler has stored a live one.
    ASSERT_TRUE(waitUntil([&] { return !held.answered(); }));

    // The worker has its own copy of the handle, and both calls go through it: the first settles
    // the reply, the second is ignored.
    std::thread worker([held] {
        held("from worker");
        held("again");
    });
    worker.join();
    // Letting go of an answered handle must not add an empty reply to the one already given.
    held = {};
    ASSERT_TRUE(waitUntil([&] { return !replies.received.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(replies.received, QList<QByteArray>({"from worker"}));
    EXPECT_FALSE(replies.offThread);
}

TEST(Messenger, CallsStillWaitingAtShutdownGetOneEmptyReply) {
    auto pipe = std::make_unique<MessengerPipe>();
    ReplyHandle heldByApp;
    ReplyHandle heldByHost;
    pipe->appEnd().setMessageHandler("ch", [&](const QByteArray&, ReplyHandle reply) { heldByApp = reply; });
    pipe->hostEnd().setMessageHandler("ch", [&](const QByteArray&, ReplyHandle reply) { heldByHost = reply; });
    Replies hostCall;
    Replies appCall;
    pipe->hostEnd().send("ch", "", hostCall.callback());
    pipe->appEnd().send("ch", "", appCall.callback());
    ASSERT_TRUE(waitUntil([&] { return !heldByApp.answered() && !heldByHost.answered(); }));

    // One still on its way to the handler, one whose answer is on its way back.
    Replies undelivered;
    pipe->hostEnd().send("ch", "", undelivered.callback());
    Replies answerInFlight;
    ReplyHandle answeredLate;
    pipe->appEnd().setMessageHandler("quick", [&](const QByteArray&, ReplyHandle reply) { answeredLate = reply; });
    pipe->hostEnd().send("quick", "", answerInFlight.callback());
    ASSERT_TRUE(waitUntil([&] { return !answeredLate.answered(); }));
    // The loop does not turn again before shutDown(), so this answer is still queued; the sender
    // gets an empty reply instead of the text.
    answeredLate("posted, never run");

    // The checks below follow without a turn of the loop, so calls still waiting must be answered
    // inside shutDown().
    pipe->shutDown();
    for (Replies* r : {&hostCall, &appCall, &undelivered, &answerInFlight}) {
        EXPECT_EQ(r->received, QList<QByteArray>({QByteArray()}));
    }

    // Answers after the shutdown change nothing; a call sent after it hears at once.
    std::thread worker([heldByApp, heldByHost] {
        heldByApp("late");
        heldByHost("late");
    });
    worker.join();
    Replies afterwards;
    // No wait follows: after shutdown the callback runs within send(), unlike the delivery of a
    // live pipe.
    pipe->appEnd().send("ch", "", afterwards.callback());
    EXPECT_EQ(afterwards.received, QList<QByteArray>({QByteArray()}));
    heldByApp = {};
    heldByHost = {};
    // Neither releasing the handles nor destroying the pipe may add replies, so the counts are
    // still 1 after draining.
    pipe.reset();
    drainEvents();
    for (Replies* r : {&hostCall, &appCall, &undelivered, &answerInFlight, &afterwards}) {
        EXPECT_EQ(r->received.size(), 1);
        EXPECT_FALSE(r->offThread);
    }
}
