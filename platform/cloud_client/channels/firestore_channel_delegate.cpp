/*
 * Carries Firestore operations to the host over its channels. One-shot operations convert their
 * arguments to wire records, send one request and read the reply into the app's types, with
 * failures thrown as rt::CloudException. Listening operations attach a Stream to an event channel,
 * in most cases one the host names in answer to an opening request; events are decoded on a worker
 * and delivered on the messenger's thread in arrival order. The returned handle owns the Stream,
 * and destroying it ends the listening. A registry shared by the transaction methods keeps each
 * open transaction's database until its event stream ends.
 */
#include "platform/cloud_client/channels/firestore_channel_delegate.h"

#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/channels/firestore_channel_values.h"
#include "platform/cloud_wire/firestore_codec.h"
#include "platform/engine/event_channel.h"
#include "platform/engine/method_channel.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/off_thread.h"

#include <QHash>
#include <QThread>

#include <deque>
#include <mutex>
#include <variant>

namespace cloud_client {

namespace wire = cloud_wire;
namespace values = firestore_channel_values;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using wire::FirestoreOperation;

namespace {

const engine::StandardMessageCodec& messageCodec() { return wire::firestoreMessageCodec(wire::WireSide::App); }

EncodableValue appArgument(const DatabaseRef& db) { return CustomEncodableValue(values::appMessage(db)); }

EncodableList appOnly(const DatabaseRef& db) {
    EncodableList arguments;
    arguments.push_back(appArgument(db));
    return arguments;
}

rt::CloudException unexpectedAnswer(const QString& what) {
    return rt::CloudException(QStringLiteral("unknown"), QStringLiteral("The host answered %1.").arg(what));
}

// The reference points into `value`, so the value must outlive its use. A value of another type is
// reported as an unexpected answer, with `what` naming the missing record.
template <typename T>
const T& recordOf(const EncodableValue& value, const char* what) {
    const T* record = wire::valueAs<T>(value);
    if (!record) throw unexpectedAnswer(QStringLiteral("with no %1").arg(QLatin1String(what)));
    return *record;
}

// Runs `work` on the thread of `home`: at once when already there.
void onHome(const std::shared_ptr<QObject>& home, std::function<void()> work) {
    // On the home thread the work has finished when this returns; from another thread it has only
    // been queued. Callers must therefore not count on its effects, and the work must own or
    // weakly hold whatever it touches.
    if (QThread::currentThread() == home->thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(home.get(), std::move(work), Qt::QueuedConnection);
    }
}

}  // namespace

// ---- transactions' databases ----

// The database each open transaction belongs to: the host reads the
// references inside a transaction's writes with their database instance.
struct FirestoreChannelDelegate::TransactionRegistry {
    // Guards `databases`. Each method below takes it for its whole body, so they may be called
    // from different threads.
    std::mutex mutex;
    QHash<QString, DatabaseRef> databases;

    void remember(const QString& id, const DatabaseRef& db) {
        std::lock_guard lock(mutex);
        databases.insert(id, db);
    }
    // Returns a copy, so the result stays valid after the entry is forgotten. An id that is not
    // registered gives a reference to the default app instead of an error.
    DatabaseRef database(const QString& id) {
        std::lock_guard lock(mutex);
        DatabaseRef fallback;
        fallback.appName = kDefaultAppName;
        return databases.value(id, fallback);
    }
    void forget(const QString& id) {
        std::lock_guard lock(mutex);
        databases.remove(id);
    }
};

// ---- live listens ----

namespace {

// Keeps the code and details of a cloud failure as they are; another exception becomes "unknown"
// with only its text kept.
rt::CloudException failureOf(const std::exception& error) {
    if (const auto* cloud = dynamic_cast<const rt::CloudException*>(&error)) return *cloud;
    return rt::CloudException(QStringLiteral("unknown"), QString::fromUtf8(error.what()));
}

}  // namespace

// One live listen, on the messenger's thread: the opening request, then the
// event channel. Its handle owns it; callbacks of the channel and the reading
// of its events hold it weakly. Messages wait in `unread` while an earlier one
// is being read, so the sink gets them in the order they came.
struct FirestoreChannelDelegate::Stream : std::enable_shared_from_this<Stream> {
    engine::BinaryMessenger* messenger = nullptr;
    StreamEvents events;
    // Run once, by end(), however the stream came to its end: a failure, a last event or a dropped
    // handle.
    std::function<void()> onEnd;
    bool over = false;  // the sink has had its last call, or the handle is gone
    // Empty until listen() has run, which for most streams is after the host has answered the
    // opening request.
    std::optional<engine::EventSubscription> subscription;
    // A message is either bytes of the channel or a refused listen.
    std::deque<std::variant<QByteArray, rt::CloudException>> unread;
    // True while a readUnread loop is at work. It keeps a second loop from starting, which could
    // overtake the first and deliver events out of order.
    bool reading = false;

    // What a worker made of one message.
    struct ReadMessage {
        // Calls the sink when invoked and returns whether the stream goes on. It stays empty when
        // there is nothing to deliver.
        StreamEvents::Delivery delivery;          // an event, ready for the sink
        std::optional<rt::CloudException> error;  // an error of the host, or an event that could not be read
        bool ended = false;                       // the host ended the stream
    };

    // Decodes one message and reads its event; pure, for a worker. An
    // envelope that cannot be decoded is dropped, as the event channel does.
    static ReadMessage readMessage(const QByteArray& message, const StreamEvents::Read& read) {
        ReadMessage result;
        // An empty message is how an event channel marks the end of its stream, so it must be
        // caught before decoding.
        if (message.isEmpty()) {
            result.ended = true;
            return result;
        }
        std::optional<engine::MethodResponse> envelope =
            wire::firestoreMethodCodec(wire::WireSide::App).decodeEnvelope(message);
        if (!envelope) return result;
        if (envelope->isError()) {
            const engine::MethodError& error = envelope->error();
            result.error = values::errorFromChannel(error.code, error.message, error.details);
        } else if (envelope->isSuccess()) {
            try {
                // The event is converted here, but the sink is not called yet: `read` only returns
                // the callable that will do so. An exception from the conversion is turned into a
                // result, so that it ends the stream through apply() like an error of the host.
                result.delivery = read(envelope->value());
            } catch (const std::exception& error) {
                result.error = failureOf(error);
            }
        }
        return result;
    }

    void listen(const QString& channel) {
        // The handle may have been dropped while the opening request was under way; subscribing
        // then would leave a subscription that end() has already passed by.
        if (over) return;
        // The stream owns the subscription and the subscription holds these callbacks, so a strong
        // pointer in them would form a cycle and keep the stream alive after its handle has gone.
        std::weak_ptr<Stream> weak = weak_from_this();
        auto onMessage = [weak](const QByteArray& message) {
            if (auto self = weak.lock()) self->receive(message);
        };
        // A refused listen joins the same queue as the messages, so it is reported after the
        // events that came before it.
        auto onRefused = [weak](const engine::MethodError& error) {
            if (auto self = weak.lock()) self->receive(values::errorFromChannel(error.code, error.message, error.details));
        };
        engine::EventChannel channelObject(*messenger, channel, wire::firestoreMethodCodec(wire::WireSide::App));
        subscription = channelObject.listenToMessages(EncodableValue(), std::move(onMessage), std::move(onRefused));
    }

    // Queues the message and starts the reading loop if none is running. If A, B and C arrive
    // quickly, A starts the loop, B and C only join the queue, and the loop takes them in turn
    // after A has been applied.
    void receive(std::variant<QByteArray, rt::CloudException> message) {
        if (over) return;
        unread.push_back(std::move(message));
        if (reading) return;
        // Set before the call because a QCoro task starts running at once: the loop may already
        // have cleared the flag again by the time readUnread returns, and setting it afterwards
        // would block later messages.
        reading = true;
        // The task is dropped on purpose of its design: a QCoro coroutine runs on without its Task
        // object, and the weak pointer lets it stop once the stream is gone.
        readUnread(weak_from_this());
    }

    // Reads the unread messages one at a time on a worker, in order, and
    // hands each result over here; stops when none is left or the stream is over.
    static QCoro::Task<> readUnread(std::weak_ptr<Stream> weak) {
        for (;;) {
            std::variant<QByteArray, rt::CloudException> message;
            StreamEvents::Read read;
            {
                // The strong pointer lives only in this block. Held across the await below, it
                // would keep the stream alive while the worker reads, even though the handle is
                // gone.
                auto self = weak.lock();
                if (!self) co_return;
                if (self->over || self->unread.empty()) {
                    // Leaving with an empty queue must clear the flag, or the next receive() would
                    // queue its message with no loop to read it.
                    self->reading = false;
                    co_return;
                }
                message = std::move(self->unread.front());
                self->unread.pop_front();
                read = self->events.read;
            }
            ReadMessage result;
            if (auto* refused = std::get_if<rt::CloudException>(&message)) {
                result.error = std::move(*refused);
            } else {
                // The worker gets its own bytes and its own copy of the reader, so it does not
                // touch the Stream, whose fields belong to the messenger's thread.
                auto reading = rt::offThread([bytes = std::get<QByteArray>(std::move(message)), read = std::move(read)] {
                    return readMessage(bytes, read);
                });
                result = co_await std::move(reading);
            }
            // The stream may have ended or gone during the await, so it is looked up again and a
            // late result is discarded. `reading` can stay true here, since receive() ignores
            // messages once the stream is over. The strong pointer also keeps the stream alive if
            // the sink drops its handle inside apply().
            auto self = weak.lock();
            if (!self || self->over) co_return;
            self->apply(std::move(result));
        }
    }

    // Takes the message by value, so the delivery callable belongs to this call and survives the
    // sink ending the stream from inside it.
    void apply(ReadMessage message) {
        if (message.error) return fail(*message.error);
        // The host ends a stream after its last word; one that ends
        // without it would leave the app waiting for ever.
        if (message.ended)
            return fail(rt::CloudException(QStringLiteral("cancelled"),
                                           QStringLiteral("The host ended the stream of events.")));
        // Reached with no delivery when the envelope could not be decoded; the stream carries on
        // with the next message.
        if (!message.delivery) return;
        bool goesOn = true;
        try {
            // The app's callback runs in here. If it throws, the stream fails with that error and
            // takes no further events.
            goesOn = message.delivery();
        } catch (const std::exception& error) {
            fail(failureOf(error));
            return;
        }
        if (!goesOn) end();
    }

    // Ends the stream first and reports afterwards, so a callback that drops the handle finds the
    // stream already over. `onError` is copied out beforehand because end() clears `events`.
    void fail(const rt::CloudException& error) {
        if (over) return;
        auto onError = events.onError;
        end();
        if (onError) onError(error);
    }

    // Stops listening (telling the host when the stream still runs) and
    // drops the sink; nothing reaches the app afterwards.
    void end() {
        // Makes a repeated call harmless: a stream that has failed is ended again when its handle
        // is destroyed. The flag is set before anything is released, so calls made back into the
        // stream during the cleanup also return here.
        if (over) return;
        over = true;
        subscription.reset();
        unread.clear();
        events = {};
        // The callback is taken out of the field before it runs, so it cannot run twice.
        if (auto finish = std::exchange(onEnd, {})) finish();
    }
};

namespace {

class StreamHandle final : public ListenHandle {
public:
    StreamHandle(std::shared_ptr<FirestoreChannelDelegate::Stream> stream, std::shared_ptr<QObject> home)
        : _stream(std::move(stream)), _home(std::move(home)) {}
    ~StreamHandle() override {
        // The captured pointer keeps the stream alive until end() has run on the home thread.
        // Destroyed on that thread, the handle ends the stream before the destructor returns; from
        // another thread the end is queued, and an event may still be delivered before it runs.
        onHome(_home, [stream = std::move(_stream)] { stream->end(); });
    }

private:
    std::shared_ptr<FirestoreChannelDelegate::Stream> _stream;
    // Shared with the delegate so that the handle can still find the right thread after the
    // delegate has been destroyed.
    std::shared_ptr<QObject> _home;
};

}  // namespace

// ---- the delegate ----

FirestoreChannelDelegate::FirestoreChannelDelegate(engine::BinaryMessenger& messenger)
    : _messenger(&messenger),
      _home(new QObject, [](QObject* object) { object->deleteLater(); }),
      _transactions(std::make_shared<TransactionRegistry>()) {}

FirestoreChannelDelegate::~FirestoreChannelDelegate() = default;

// An empty reply leaves `answer` unset, which is different from an answer that is null: the first
// means that no data came back at all. It uses no instance state, so queryGet can call it on a
// worker.
EncodableValue FirestoreChannelDelegate::readReply(const QString& channel, const QByteArray& reply,
                                                   bool resultRequired) {
    std::optional<EncodableValue> answer;
    // An answer that cannot be read is no reply list either.
    if (!reply.isEmpty()) answer = messageCodec().decodeMessage(reply).value_or(EncodableValue());
    wire::HostApiReply read = wire::readHostApiReply(answer, channel, resultRequired);
    if (read.isError) throw values::errorFromChannel(read.code, read.message, read.details);
    return std::move(read.result);
}

// Returns the raw reply bytes, which lets a caller choose the thread they are decoded on.
// Arguments that cannot be encoded fail with "invalid-argument" before anything is sent.
QCoro::Task<QByteArray> FirestoreChannelDelegate::send(FirestoreOperation operation, EncodableList arguments) {
    QByteArray message;
    try {
        message = messageCodec().encodeMessage(EncodableValue(std::move(arguments)));
    } catch (const engine::CodecError& error) {
        throw rt::CloudException(QStringLiteral("invalid-argument"), error.message());
    }
    engine::detail::CallbackAwaitable<QByteArray> answer;
    _messenger->send(wire::firestoreChannelName(operation), message, answer.resolver());
    QByteArray reply = co_await answer;
    co_return reply;
}

// The usual path for a one-shot operation: send, then decode and check the reply after the await.
// Failures from either half reach the caller as exceptions of the task.
QCoro::Task<EncodableValue> FirestoreChannelDelegate::request(FirestoreOperation operation, EncodableList arguments,
                                                              bool resultRequired) {
    auto sending = send(operation, std::move(arguments));
    const QByteArray reply = co_await std::move(sending);
    co_return readReply(wire::firestoreChannelName(operation), reply, resultRequired);
}

// Returns a handle in every case and reports failures through `events.onError`, not by throwing.
// With an operation, its reply names the event channel and `id` is not used; without one,
// `arguments` is not called and `id` names the channel directly.
std::unique_ptr<ListenHandle> FirestoreChannelDelegate::openStream(std::optional<FirestoreOperation> operation,
                                                                   std::function<EncodableList()> arguments,
                                                                   QString kind, QString id, StreamEvents events,
                                                                   std::function<void()> onEnd) {
    auto stream = std::make_shared<Stream>();
    stream->messenger = _messenger;
    stream->events = std::move(events);
    stream->onEnd = std::move(onEnd);
    auto handle = std::make_unique<StreamHandle>(stream, _home);

    QByteArray message;
    if (operation) {
        // The arguments are built and encoded on the calling thread. If this fails, the sink hears
        // of it before openStream returns, so `onError` must not expect to have the handle yet.
        try {
            message = messageCodec().encodeMessage(EncodableValue(arguments()));
        } catch (const rt::CloudException& error) {
            stream->fail(error);
            return handle;
        } catch (const engine::CodecError& error) {
            stream->fail(rt::CloudException(QStringLiteral("invalid-argument"), error.message()));
            return handle;
        }
    }
    // Only the handle holds the stream strongly from here on. If it is dropped before the queued
    // work runs, the opening request is not sent.
    std::weak_ptr<Stream> weak = stream;
    onHome(_home, [weak, operation, message, kind, id, messenger = _messenger] {
        auto stream = weak.lock();
        if (!stream || stream->over) return;
        if (!operation) {
            stream->listen(wire::firestoreEventChannelName(kind, id));
            return;
        }
        const QString channel = wire::firestoreChannelName(*operation);
        messenger->send(channel, message, [weak, channel, kind](const QByteArray& reply) {
            // The reply can come long after the request, so the stream is checked again before its
            // event channel is subscribed to.
            auto stream = weak.lock();
            if (!stream || stream->over) return;
            try {
                const EncodableValue answer = readReply(channel, reply, true);
                const QString* opened = answer.ifText();
                // A reply that is not a text takes the same way out as a failure of the host: the
                // catch below ends the stream with it.
                if (!opened) throw unexpectedAnswer(QStringLiteral("with no event channel"));
                stream->listen(wire::firestoreEventChannelName(kind, *opened));
            } catch (const rt::CloudException& error) {
                stream->fail(error);
            }
        });
    });
    return handle;
}

// ---- housekeeping ----

QCoro::Task<> FirestoreChannelDelegate::clearPersistence(DatabaseRef db) {
    // This and the next four operations send only the app argument and expect no result; they
    // complete when the host has answered or throw its failure.
    co_await request(FirestoreOperation::clearPersistence, appOnly(db), false);
}

QCoro::Task<> FirestoreChannelDelegate::disableNetwork(DatabaseRef db) {
    co_await request(FirestoreOperation::disableNetwork, appOnly(db), false);
}

QCoro::Task<> FirestoreChannelDelegate::enableNetwork(DatabaseRef db) {
    co_await request(FirestoreOperation::enableNetwork, appOnly(db), false);
}

QCoro::Task<> FirestoreChannelDelegate::terminate(DatabaseRef db) {
    co_await request(FirestoreOperation::terminate, appOnly(db), false);
}

QCoro::Task<> FirestoreChannelDelegate::waitForPendingWrites(DatabaseRef db) {
    co_await request(FirestoreOperation::waitForPendingWrites, appOnly(db), false);
}

QCoro::Task<> FirestoreChannelDelegate::setLoggingEnabled(bool enabled) {
    // The flag is the only argument: no database is named, so the setting is not tied to one.
    EncodableList arguments;
    arguments.emplace_back(enabled);
    co_await request(FirestoreOperation::setLoggingEnabled, std::move(arguments), false);
}

std::unique_ptr<ListenHandle> FirestoreChannelDelegate::snapshotsInSync(DatabaseRef db, SyncSink sink) {
    StreamEvents events;
    // The event's content is not read; its arrival is the whole message. The sink's callback is
    // captured by value, because `events` is cleared when the stream ends.
    events.read = [onSync = sink.onSync](const EncodableValue&) -> StreamEvents::Delivery {
        return [onSync] {
            if (onSync) onSync();
            return true;
        };
    };
    events.onError = sink.onError;
    // The arguments are passed as a function so that openStream builds them inside its own error
    // handling.
    return openStream(FirestoreOperation::snapshotsInSyncSetup, [db] { return appOnly(db); },
                      wire::kSnapshotsInSyncEvents, {}, std::move(events));
}

// ---- transactions ----

QCoro::Task<QString> FirestoreChannelDelegate::transactionCreate(DatabaseRef db, std::chrono::milliseconds timeout,
                                                                 int maxAttempts) {
    EncodableList arguments;
    arguments.push_back(appArgument(db));
    // The timeout travels as a whole number of milliseconds, so 30 seconds is sent as 30000.
    arguments.emplace_back(static_cast<long long>(timeout.count()));
    arguments.emplace_back(static_cast<long long>(maxAttempts));
    const EncodableValue answer = co_await request(FirestoreOperation::transactionCreate, std::move(arguments), true);
    const QString* id = answer.ifText();
    if (!id) throw unexpectedAnswer(QStringLiteral("with no transaction id"));
    // Registered before the id is handed out, so a later transactionStoreResult with this id finds
    // its database.
    _transactions->remember(*id, db);
    co_return *id;
}

// The transaction id already names the event channel, so no opening request is sent and the
// database is not needed.
std::unique_ptr<ListenHandle> FirestoreChannelDelegate::transactionListen(DatabaseRef, QString transactionId,
                                                                          TransactionSink sink) {
    StreamEvents events;
    events.read = [onAttempt = sink.onAttempt,
                   onComplete = sink.onComplete](const EncodableValue& event) -> StreamEvents::Delivery {
        const EncodableMap* map = event.ifMap();
        // An event that is not a map is passed over without ending the stream.
        if (!map) return [] { return true; };
        // Tested before "appName", so an event holding both keys counts as completion. Returning
        // false makes apply() end the stream, which also forgets the transaction.
        if (map->contains(EncodableValue("complete"))) {
            return [onComplete] {
                if (onComplete) onComplete();
                return false;
            };
        }
        // Whether this is an attempt is worked out on the worker, so the delivery needs only the
        // flag. Maps without the key call nothing and leave the stream open.
        const bool attempt = map->contains(EncodableValue("appName"));
        return [onAttempt, attempt] {
            if (attempt && onAttempt) onAttempt();
            return true;
        };
    };
    events.onError = sink.onError;
    // Held weakly because the stream's handle may outlive the delegate that owns the registry.
    std::weak_ptr<TransactionRegistry> registry = _transactions;
    auto forget = [registry, transactionId] {
        if (auto transactions = registry.lock()) transactions->forget(transactionId);
    };
    return openStream(std::nullopt, {}, wire::kTransactionEvents, transactionId, std::move(events), std::move(forget));
}

// The database comes from the registry, whose entry lasts until the transaction's event stream
// ends. Keep the handle of transactionListen until this has been called; afterwards the lookup
// gives the default app's database.
QCoro::Task<> FirestoreChannelDelegate::transactionStoreResult(QString transactionId, TransactionResult result,
                                                               std::vector<WriteCommand> commands) {
    const DatabaseRef db = _transactions->database(transactionId);
    EncodableList written;
    written.reserve(commands.size());
    for (const WriteCommand& command : commands) written.emplace_back(CustomEncodableValue(values::commandToChannel(command, db)));
    EncodableList arguments;
    arguments.emplace_back(transactionId);
    // A result other than Success is sent as failure.
    arguments.emplace_back(CustomEncodableValue(result == TransactionResult::Success
                                                    ? wire::InternalTransactionResult::success
                                                    : wire::InternalTransactionResult::failure));
    arguments.emplace_back(std::move(written));
    co_await request(FirestoreOperation::transactionStoreResult, std::move(arguments), false);
}

QCoro::Task<DocumentData> FirestoreChannelDelegate::transactionGet(DatabaseRef db, QString transactionId,
                                                                   QString path) {
    EncodableList arguments;
    arguments.push_back(appArgument(db));
    arguments.emplace_back(transactionId);
    arguments.emplace_back(path);
    const EncodableValue answer = co_await request(FirestoreOperation::transactionGet, std::move(arguments), true);
    // The record is a reference into `answer`, which stays alive as a local until the conversion
    // has finished.
    co_return values::documentFromChannel(recordOf<wire::InternalDocumentSnapshot>(answer, "document"));
}

// ---- documents ----

namespace {

// The document operations share this start: the app first, then one request record. Fields of the
// record that an operation does not set keep their defaults.
EncodableList documentArguments(const DatabaseRef& db, wire::DocumentReferenceRequest request) {
    EncodableList arguments;
    arguments.push_back(appArgument(db));
    arguments.emplace_back(CustomEncodableValue(std::move(request)));
    return arguments;
}

}  // namespace

QCoro::Task<> FirestoreChannelDelegate::documentReferenceSet(DatabaseRef db, QString path, WriteData data,
                                                             SetOptions options) {
    wire::DocumentReferenceRequest document;
    document.path = path;
    document.data = values::writeDataToChannel(data, db);
    // Tells the host how to treat data already in the document; the update operation sends no such
    // option.
    document.option = values::setOptionToChannel(options);
    co_await request(FirestoreOperation::documentReferenceSet, documentArguments(db, std::move(document)), false);
}

QCoro::Task<> FirestoreChannelDelegate::documentReferenceUpdate(DatabaseRef db, QString path, UpdateData data) {
    wire::DocumentReferenceRequest document;
    document.path = path;
    document.data = values::updateDataToChannel(data, db);
    co_await request(FirestoreOperation::documentReferenceUpdate, documentArguments(db, std::move(document)), false);
}

QCoro::Task<DocumentData> FirestoreChannelDelegate::documentReferenceGet(DatabaseRef db, QString path,
                                                                         GetOptions options) {
    // The options are converted as a whole, then copied into the document request, which carries
    // them as separate fields.
    const wire::InternalGetOptions wired = values::getOptionsToChannel(options);
    wire::DocumentReferenceRequest document;
    document.path = path;
    document.source = wired.source;
    document.serverTimestampBehavior = wired.serverTimestampBehavior;
    const EncodableValue answer =
        co_await request(FirestoreOperation::documentReferenceGet, documentArguments(db, std::move(document)), true);
    co_return values::documentFromChannel(recordOf<wire::InternalDocumentSnapshot>(answer, "document"));
}

QCoro::Task<> FirestoreChannelDelegate::documentReferenceDelete(DatabaseRef db, QString path) {
    wire::DocumentReferenceRequest document;
    document.path = path;
    co_await request(FirestoreOperation::documentReferenceDelete, documentArguments(db, std::move(document)), false);
}

std::unique_ptr<ListenHandle> FirestoreChannelDelegate::documentReferenceSnapshot(
    DatabaseRef db, QString path, GetOptions options, bool includeMetadataChanges, ListenSource source,
    ListenSink<DocumentData> sink) {
    // Captures copies and runs inside openStream, so a failed conversion reaches the sink as an
    // error. Of the get options only the timestamp behaviour is sent; where to listen comes from
    // `source`.
    auto arguments = [db, path, options, includeMetadataChanges, source] {
        wire::DocumentReferenceRequest document;
        document.path = path;
        document.serverTimestampBehavior = values::serverTimestampBehaviorToChannel(options.serverTimestampBehavior);
        EncodableList list = documentArguments(db, std::move(document));
        list.emplace_back(includeMetadataChanges);
        list.emplace_back(CustomEncodableValue(values::listenSourceToChannel(source)));
        return list;
    };

    StreamEvents events;
    events.read = [onEvent = sink.onEvent](const EncodableValue& event) -> StreamEvents::Delivery {
        // Runs on a worker. A wrong record type throws here, and readMessage turns that into an
        // error that ends the stream.
        DocumentData data = values::documentFromChannel(recordOf<wire::InternalDocumentSnapshot>(event, "document"));
        // The delivery moves its data into the sink and is therefore good for one call only; the
        // lambda is mutable to allow that move.
        return [onEvent, data = std::move(data)]() mutable {
            if (onEvent) onEvent(std::move(data));
            return true;
        };
    };
    events.onError = sink.onError;
    return openStream(FirestoreOperation::documentReferenceSnapshot, std::move(arguments), wire::kDocumentEvents, {},
                      std::move(events));
}

// ---- queries and batches ----

namespace {

// The arguments every query operation starts with: app, path, collection
// group flag, parameters (aggregateQuery orders them differently).
EncodableValue parametersArgument(const QueryRequest& query, const DatabaseRef& db) {
    return CustomEncodableValue(values::queryParametersToChannel(query.parameters, db));
}

// Keeps the commands in the caller's order. An empty vector gives an empty list, not null.
EncodableValue commandsArgument(const std::vector<WriteCommand>& commands, const DatabaseRef& db) {
    EncodableList written;
    written.reserve(commands.size());
    for (const WriteCommand& command : commands) written.emplace_back(CustomEncodableValue(values::commandToChannel(command, db)));
    return written;
}

}  // namespace

QCoro::Task<QuerySnapshotData> FirestoreChannelDelegate::queryGet(DatabaseRef db, QueryRequest query,
                                                                  GetOptions options) {
    EncodableList arguments;
    arguments.push_back(appArgument(db));
    arguments.emplace_back(query.path);
    arguments.emplace_back(query.isCollectionGroup);
    arguments.push_back(parametersArgument(query, db));
    arguments.emplace_back(CustomEncodableValue(values::getOptionsToChannel(options)));
    // Uses send instead of request, because request would decode the reply on the thread that
    // resumes the coroutine.
    auto sending = send(FirestoreOperation::queryGet, std::move(arguments));
    QByteArray reply = co_await std::move(sending);
    // The answer for a whole catalogue takes long to read: on a worker, not
    // on the thread the channel answers on (the app's).
    auto reading = rt::offThread([reply = std::move(reply)] {
        const EncodableValue answer = readReply(wire::firestoreChannelName(FirestoreOperation::queryGet), reply, true);
        return values::querySnapshotFromChannel(recordOf<wire::InternalQuerySnapshot>(answer, "query snapshot"));
    });
    QuerySnapshotData snapshot = co_await std::move(reading);
    co_return snapshot;
}

QCoro::Task<std::vector<AggregateResult>> FirestoreChannelDelegate::aggregateQuery(
    DatabaseRef db, QueryRequest query, AggregateSource, std::vector<AggregateRequest> aggregates) {
    // The answer's aggregations are returned in the order the host lists them, and one element of
    // another type fails the whole call.
    EncodableList queries;
    queries.reserve(aggregates.size());
    for (const AggregateRequest& aggregate : aggregates)
        queries.emplace_back(CustomEncodableValue(values::aggregateToChannel(aggregate)));
    EncodableList arguments;
    arguments.push_back(appArgument(db));
    arguments.emplace_back(query.path);
    arguments.push_back(parametersArgument(query, db));
    // The caller's source parameter is unnamed and unused: the request names the server in every
    // case.
    arguments.emplace_back(CustomEncodableValue(wire::AggregateSource::server));
    arguments.emplace_back(std::move(queries));
    // The collection group flag comes last here, while queryGet sends it right after the path.
    arguments.emplace_back(query.isCollectionGroup);
    const EncodableValue answer = co_await request(FirestoreOperation::aggregateQuery, std::move(arguments), true);
    const EncodableList* list = answer.ifList();
    if (!list) throw unexpectedAnswer(QStringLiteral("with no list of aggregations"));
    std::vector<AggregateResult> results;
    results.reserve(list->size());
    for (const EncodableValue& element : *list)
        results.push_back(values::aggregateResultFromChannel(recordOf<wire::AggregateQueryResponse>(element, "aggregation")));
    co_return results;
}

QCoro::Task<> FirestoreChannelDelegate::writeBatchCommit(DatabaseRef db, std::vector<WriteCommand> writes) {
    EncodableList arguments;
    arguments.push_back(appArgument(db));
    arguments.push_back(commandsArgument(writes, db));
    // The whole batch travels in a single request, so the caller gets one outcome for all its
    // writes.
    co_await request(FirestoreOperation::writeBatchCommit, std::move(arguments), false);
}

std::unique_ptr<ListenHandle> FirestoreChannelDelegate::querySnapshot(DatabaseRef db, QueryRequest query,
                                                                      GetOptions options, bool includeMetadataChanges,
                                                                      ListenSource source,
                                                                      ListenSink<QuerySnapshotData> sink) {
    // Starts with the same five arguments as queryGet, in the same order, and adds the two that
    // only a listen needs. The query is captured by value, since the caller's copy ends with this
    // call.
    auto arguments = [db, query, options, includeMetadataChanges, source] {
        EncodableList list;
        list.push_back(appArgument(db));
        list.emplace_back(query.path);
        list.emplace_back(query.isCollectionGroup);
        list.push_back(parametersArgument(query, db));
        list.emplace_back(CustomEncodableValue(values::getOptionsToChannel(options)));
        list.emplace_back(includeMetadataChanges);
        list.emplace_back(CustomEncodableValue(values::listenSourceToChannel(source)));
        return list;
    };

    StreamEvents events;
    events.read = [onEvent = sink.onEvent](const EncodableValue& event) -> StreamEvents::Delivery {
        // The whole snapshot is converted on the worker, so a large result does not hold up the
        // messenger's thread; only the finished data is handed over there.
        QuerySnapshotData data =
            values::querySnapshotFromChannel(recordOf<wire::InternalQuerySnapshot>(event, "query snapshot"));
        return [onEvent, data = std::move(data)]() mutable {
            if (onEvent) onEvent(std::move(data));
            return true;
        };
    };
    events.onError = sink.onError;
    return openStream(FirestoreOperation::querySnapshot, std::move(arguments), wire::kQueryEvents, {},
                      std::move(events));
}

}  // namespace cloud_client
