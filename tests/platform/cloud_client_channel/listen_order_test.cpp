// The events of a live query over the real pipe: they are read away from the
// app's thread, yet reach the sink one at a time, on the app's thread, in the
// order the host sent them, and never after the listen is over.

#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/channels/firestore_channel_delegate.h"
#include "platform/runtime/work_pool.h"
#include "tests/platform/cloud_client_channel/scripted_host.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

namespace {

using namespace cloud_client;
using namespace channel_testing;
using testing_support::waitUntil;
namespace wire = cloud_wire;

// A snapshot of `count` documents: large ones take a while to read, so a
// small one sent after a large one would overtake it if reads raced.
EncodableValue snapshotOf(int count) {
    wire::InternalQuerySnapshot snapshot;
    snapshot.documents.reserve(count);
    for (int i = 0; i < count; ++i) {
        wire::InternalDocumentSnapshot document;
        document.path = QStringLiteral("businesses/b1/products/p%1").arg(i);
        document.data = EncodableMap{{EncodableValue("stock"), EncodableValue(static_cast<std::int64_t>(i))},
                                     {EncodableValue("name"), EncodableValue(QStringLiteral("Product %1").arg(i))}};
        snapshot.documents.push_back(std::move(document));
    }
    return CustomEncodableValue(std::move(snapshot));
}

void sendDenied(HostStream& stream) {
    stream.sink->error(wire::kFirebaseFirestoreError, "Missing or insufficient permissions.",
                       EncodableMap{{EncodableValue("code"), EncodableValue("permission-denied")},
                                    {EncodableValue("message"), EncodableValue("Missing or insufficient permissions.")}});
}

// Lets every read still running finish and its result come back, so that
// anything that would still reach a sink has done so.
void settle() {
    rt::workPool().waitForDone();
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
}

class ListenOrderTest : public ::testing::Test {
protected:
    // What a listen's sink got: "docs N" per snapshot, "error CODE".
    struct Listen {
        std::shared_ptr<HostStream> host;
        std::unique_ptr<ListenHandle> handle;
        std::shared_ptr<std::vector<QString>> got = std::make_shared<std::vector<QString>>();
        std::shared_ptr<bool> offAppThread = std::make_shared<bool>(false);
        std::shared_ptr<bool> afterCancel = std::make_shared<bool>(false);
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);

        void cancel() {
            *cancelled = true;
            handle.reset();
        }
    };

    Listen listen() {
        const QString id = QStringLiteral("q%1").arg(++_listens);
        host.on(wire::FirestoreOperation::querySnapshot, [id](const EncodableList&) { return answer(EncodableValue(id)); });
        Listen result;
        result.host = host.stream(wire::kQueryEvents, id);
        ListenSink<QuerySnapshotData> sink;
        const auto note = [got = result.got, off = result.offAppThread, late = result.afterCancel,
                           cancelled = result.cancelled](QString entry) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) *off = true;
            if (*cancelled) *late = true;
            got->push_back(std::move(entry));
        };
        sink.onEvent = [note](QuerySnapshotData data) { note(QStringLiteral("docs %1").arg(data.documents.size())); };
        sink.onError = [note](const rt::CloudException& error) { note(QStringLiteral("error ") + error.code()); };
        DatabaseRef db;
        db.appName = kDefaultAppName;
        QueryRequest query;
        query.path = QStringLiteral("businesses/b1/products");
        result.handle = delegate->querySnapshot(db, query, {}, false, ListenSource::Default, std::move(sink));
        const std::shared_ptr<HostStream> stream = result.host;
        EXPECT_TRUE(waitUntil([&] { return stream->listens == 1; }));
        return result;
    }

    engine::MessengerPipe pipe;
    ScriptedHost host{pipe.hostEnd()};
    std::shared_ptr<FirestoreChannelDelegate> delegate = std::make_shared<FirestoreChannelDelegate>(pipe.appEnd());

private:
    int _listens = 0;
};

TEST_F(ListenOrderTest, EventsErrorsAndTheEndKeepTheOrderTheHostSentThemIn) {
    struct Case {
        const char* name;
        std::function<void(HostStream&)> send;  // all back to back, in one turn of the host
        std::vector<QString> expected;
    };
    const std::vector<Case> cases{
        {"snapshots of falling sizes",
         [](HostStream& s) {
             for (int count : {3000, 300, 30, 3, 0}) s.send(snapshotOf(count));
         },
         {"docs 3000", "docs 300", "docs 30", "docs 3", "docs 0"}},
        {"an error after snapshots, and a snapshot after it",
         [](HostStream& s) {
             s.send(snapshotOf(3000));
             s.send(snapshotOf(3));
             sendDenied(s);
             s.send(snapshotOf(2));
         },
         {"docs 3000", "docs 3", "error permission-denied"}},
        {"the end of the stream after a snapshot",
         [](HostStream& s) {
             s.send(snapshotOf(3000));
             s.sink->endOfStream();
         },
         {"docs 3000", "error cancelled"}},
        {"an event that is no snapshot",
         [](HostStream& s) {
             s.send(snapshotOf(3000));
             s.send(EncodableValue("not a snapshot"));
             s.send(snapshotOf(3));
         },
         {"docs 3000", "error unknown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listen live = listen();
        c.send(*live.host);
        EXPECT_TRUE(waitUntil([&] { return live.got->size() >= c.expected.size(); }));
        settle();
        EXPECT_EQ(*live.got, c.expected);
        EXPECT_FALSE(*live.offAppThread);
    }
}

TEST_F(ListenOrderTest, NothingReachesTheSinkAfterTheListenIsCancelled) {
    Listen live = listen();
    live.host->send(snapshotOf(3000));
    live.host->send(snapshotOf(3));
    // The app's end takes both events in, and the first is being read.
    QCoreApplication::processEvents();
    live.cancel();
    settle();
    EXPECT_FALSE(*live.afterCancel) << live.got->size() << " call(s) after the cancel";
    EXPECT_EQ(live.host->cancels, 1);

    // Neither does anything the host still sends.
    Listen next = listen();
    next.host->send(snapshotOf(3));
    ASSERT_TRUE(waitUntil([&] { return next.got->size() == 1u; }));
    next.cancel();
    next.host->send(snapshotOf(3000));
    settle();
    EXPECT_FALSE(*next.afterCancel);
}

}  // namespace
