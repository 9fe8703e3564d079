// One event of a live products query, as a shop with N products gets after
// every sale: from the host's stream state (as the cloud's listener thread
// hands it over) through the real pipe and event channel into the channel
// delegate's sink, or on through the app's client into a listen's callback
// as a QuerySnapshot. Reported per event: the longest stretch the GUI thread
// (the pipe's, the app's and the host's platform thread) spends in one
// event, and the time until the sink (or callback) has the snapshot.
#include "host/firestore_bridge/firestore_task_runner.h"
#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/channels/firestore_channel_delegate.h"
#include "platform/cloud_client/firestore.h"
#include "platform/cloud_wire/firestore_channels.h"
#include "platform/cloud_wire/firestore_codec.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/event_channel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

namespace wire = cloud_wire;
using engine::EncodableMap;
using engine::EncodableValue;

// Times every event the GUI thread handles; the longest since reset().
class TimedApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread() || _depth > 0) return QCoreApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer timer;
        timer.start();
        const bool handled = QCoreApplication::notify(receiver, event);
        _longestNs = std::max(_longestNs, timer.nsecsElapsed());
        --_depth;
        return handled;
    }

    void reset() { _longestNs = 0; }
    double longestMs() const { return static_cast<double>(_longestNs) / 1e6; }

private:
    int _depth = 0;
    qint64 _longestNs = 0;
};

TimedApplication* timedApp() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

// A product as the catalogue stores it: about twenty fields.
EncodableMap product(int i) {
    const auto text = [](const QString& value) { return EncodableValue(value); };
    return EncodableMap{
        {text("id"), text(QStringLiteral("p%1").arg(i))},
        {text("name"), text(QStringLiteral("Product number %1").arg(i))},
        {text("barcode"), text(QStringLiteral("60%1").arg(i, 11, 10, QLatin1Char('0')))},
        {text("sku"), text(QStringLiteral("SKU-%1").arg(i))},
        {text("category"), text(QStringLiteral("Category %1").arg(i % 40))},
        {text("brand"), text(QStringLiteral("Brand %1").arg(i % 90))},
        {text("unit"), text("piece")},
        {text("price"), EncodableValue(12.5 + i % 100)},
        {text("cost"), EncodableValue(8.25 + i % 70)},
        {text("stock"), EncodableValue(static_cast<std::int64_t>(i % 500))},
        {text("reorderLevel"), EncodableValue(static_cast<std::int64_t>(10))},
        {text("taxRate"), EncodableValue(0.15)},
        {text("active"), EncodableValue(true)},
        {text("trackStock"), EncodableValue(true)},
        {text("description"), text(QStringLiteral("A product of the shop, line %1").arg(i))},
        {text("supplier"), text(QStringLiteral("Supplier %1").arg(i % 25))},
        {text("createdAt"), EncodableValue(static_cast<std::int64_t>(1'700'000'000'000LL + i))},
        {text("updatedAt"), EncodableValue(static_cast<std::int64_t>(1'700'000'500'000LL + i))},
        {text("version"), EncodableValue(static_cast<std::int64_t>(3))},
        {text("tags"), EncodableValue(engine::EncodableList{text("food"), text("daily")})},
    };
}

// The whole collection, one product's stock changed.
wire::InternalQuerySnapshot productsEvent(int count) {
    wire::InternalQuerySnapshot snapshot;
    snapshot.documents.reserve(count);
    for (int i = 0; i < count; ++i) {
        wire::InternalDocumentSnapshot document;
        document.path = QStringLiteral("businesses/b1/products/p%1").arg(i);
        document.data = product(i);
        snapshot.documents.push_back(std::move(document));
    }
    snapshot.documentChanges.push_back(
        wire::InternalDocumentChange{wire::DocumentChangeType::modified, snapshot.documents[count / 2], count / 2, count / 2});
    return snapshot;
}

// What the app listens through: the channel delegate's sink alone (the
// snapshot's data as read off the channel), or the app's client, whose
// listen builds a QuerySnapshot of it (a DocumentSnapshot per document).
enum class Listener { delegate, client };

void queryEvents(benchmark::State& state, Listener through) {
    const int count = static_cast<int>(state.range(0));
    engine::MessengerPipe pipe;

    // The host: the listen request opens "q1"; its listen keeps the sink in
    // a stream state, as the bridge does.
    pipe.hostEnd().setMessageHandler(
        wire::firestoreChannelName(wire::FirestoreOperation::querySnapshot),
        [](const QByteArray&, engine::ReplyHandle reply) {
            reply.send(wire::firestoreMessageCodec(wire::WireSide::Host)
                           .encodeMessage(EncodableValue(engine::EncodableList{EncodableValue("q1")})));
        });
    auto runner = firestore_bridge::FirestoreTaskRunner::create();
    std::shared_ptr<firestore_bridge::EventSinkState> stream;
    engine::EventChannel(pipe.hostEnd(), wire::firestoreEventChannelName(wire::kQueryEvents, "q1"),
                         wire::firestoreMethodCodec(wire::WireSide::Host))
        .setStreamHandler(std::make_shared<engine::StreamHandlerFunctions>(
            [&](const EncodableValue&, std::unique_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
                stream = std::make_shared<firestore_bridge::EventSinkState>(runner, std::move(sink));
                return std::nullopt;
            },
            nullptr));

    auto delegate = std::make_shared<cloud_client::FirestoreChannelDelegate>(pipe.appEnd());
    int delivered = 0;
    // Kept past the event and freed between events: what the app does with
    // a snapshot is not measured here.
    std::size_t documents = 0;
    cloud_client::QuerySnapshotData latestData;
    cloud_client::QuerySnapshot latestSnapshot;
    std::unique_ptr<cloud_client::ListenHandle> handle;
    std::optional<cloud_client::FirestoreClient> client;
    cloud_client::Subscription subscription;
    if (through == Listener::delegate) {
        cloud_client::ListenSink<cloud_client::QuerySnapshotData> sink;
        sink.onEvent = [&](cloud_client::QuerySnapshotData data) {
            documents = data.documents.size();
            latestData = std::move(data);
            ++delivered;
        };
        sink.onError = [](const rt::CloudException& error) {
            qFatal("listen failed: %s", qPrintable(error.message()));
        };
        cloud_client::DatabaseRef db;
        db.appName = cloud_client::kDefaultAppName;
        cloud_client::QueryRequest query;
        query.path = QStringLiteral("businesses/b1/products");
        handle = delegate->querySnapshot(db, query, {}, false, cloud_client::ListenSource::Default, sink);
    } else {
        client.emplace(delegate);
        subscription = client->instance().collection(QStringLiteral("businesses/b1/products")).listen(
            [&](const cloud_client::QuerySnapshot& snapshot) {
                documents = snapshot.documents().size();
                latestSnapshot = snapshot;
                ++delivered;
            },
            [](const rt::CloudException& error) { qFatal("listen failed: %s", qPrintable(error.message())); });
    }
    while (!stream) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // The cloud's listener thread: one that lives as long as the listen.
    QThread listener;
    listener.start();
    QObject onListener;
    onListener.moveToThread(&listener);

    const EncodableValue event = engine::CustomEncodableValue(productsEvent(count));
    double longestMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        // The listener thread builds its event, as the SDK's does: the event's
        // memory is that thread's. (A copy made here and freed on the host's
        // threads held the GUI thread's allocator for up to 60 ms.)
        EncodableValue copy;
        QMetaObject::invokeMethod(&onListener, [&copy, &event] { copy = event; }, Qt::BlockingQueuedConnection);
        timedApp()->reset();
        QElapsedTimer timer;
        timer.start();
        // The cloud's listener thread hands the event to the bridge.
        QMetaObject::invokeMethod(
            &onListener, [&stream, &copy] { firestore_bridge::sendEvent(stream, std::move(copy)); },
            Qt::BlockingQueuedConnection);
        const int target = delivered + 1;
        while (delivered < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double elapsedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(elapsedMs / 1e3);
        totalMs += elapsedMs;
        longestMs = std::max(longestMs, timedApp()->longestMs());
        const bool whole = documents == static_cast<std::size_t>(count);
        latestData = {};
        latestSnapshot = {};
        if (!whole) {
            state.SkipWithError("the snapshot lost documents");
            break;
        }
    }
    state.counters["gui_block_ms"] = longestMs;
    state.counters["delivered_ms"] = totalMs / static_cast<double>(state.iterations());
    handle.reset();
    subscription.cancel();
    QCoreApplication::processEvents();
    listener.quit();
    listener.wait();
}

void BM_QueryEventThroughChannel(benchmark::State& state) { queryEvents(state, Listener::delegate); }
BENCHMARK(BM_QueryEventThroughChannel)->Arg(10'000)->Arg(100'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same event through the app's client, as the products listener gets it:
// until its QuerySnapshot reaches the listen's callback.
void BM_QuerySnapshotThroughClient(benchmark::State& state) { queryEvents(state, Listener::client); }
BENCHMARK(BM_QuerySnapshotThroughClient)->Arg(1'000)->Arg(100'000)->Arg(300'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
