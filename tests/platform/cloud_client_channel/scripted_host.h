/*
 * Plays the host side of a messenger pipe, so that client code under test goes through real
 * channel names and codecs. A test first registers a script, a hold or a stream, each of which
 * puts a handler on one channel. A request is then decoded and recorded, and either answered at
 * once or parked until answerHeld(). An event channel is tied to a shared HostStream, through
 * which the test sends events once the client has listened. The request handlers capture the
 * ScriptedHost by pointer, so it has to outlive the messages delivered to them.
 */
#pragma once

// A stand-in for the host's document-database bridge on the host's end of a
// real messenger: each request channel answers from a script and keeps the
// arguments it got; event channels keep their sink and count listens and
// cancels. Everything runs on the test's (GUI) thread.

#include "platform/cloud_wire/firestore_channels.h"
#include "platform/cloud_wire/firestore_codec.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/event_channel.h"

#include <QHash>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace channel_testing {

using cloud_wire::FirestoreOperation;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// The length of a reply list tells its outcome: one element is a result, three are an error's
// code, message and details.
inline EncodableValue answer(EncodableValue result) { return EncodableList{std::move(result)}; }
inline EncodableValue errorAnswer(const QString& code, const QString& message, EncodableValue details = {}) {
    return EncodableList{EncodableValue(code), EncodableValue(message), std::move(details)};
}
// The specific code travels in the details, under the general Firestore code:
// cloudError("not-found", "gone") gives the list [kFirebaseFirestoreError, "gone", {code:
// "not-found", message: "gone"}].
inline EncodableValue cloudError(const QString& code, const QString& message) {
    return errorAnswer(cloud_wire::kFirebaseFirestoreError, message,
                       EncodableMap{{EncodableValue("code"), EncodableValue(code)},
                                    {EncodableValue("message"), EncodableValue(message)}});
}

struct HostStream {
    // Null until a listen arrives, so wait for `listens` to rise before calling send(). A cancel
    // leaves it in place, which lets a test send to a listen that is already over.
    std::unique_ptr<engine::EventSink> sink;
    int listens = 0;
    int cancels = 0;
    // Runs inside the listen itself, after the sink and the count are set, so it may send events
    // straight away.
    std::function<void(HostStream&)> onListen;

    void send(const EncodableValue& event) { sink->success(event); }
};

class ScriptedHost {
public:
    explicit ScriptedHost(engine::BinaryMessenger& host) : _host(host) {}

    using Script = std::function<EncodableValue(const EncodableList& arguments)>;

    // Every request of `operation` is answered with the reply list `script` gives.
    void on(FirestoreOperation operation, Script script) {
        _host.setMessageHandler(cloud_wire::firestoreChannelName(operation),
                                [this, operation, script](const QByteArray& message, engine::ReplyHandle reply) {
                                    // Recorded before the script runs, so a script that looks at
                                    // requests() finds its own request there as the last one.
                                    const EncodableList arguments = record(operation, message);
                                    reply.send(codec().encodeMessage(script(arguments)));
                                });
    }

    // Requests of `operation` wait for answerHeld().
    void hold(FirestoreOperation operation) {
        _host.setMessageHandler(cloud_wire::firestoreChannelName(operation),
                                [this, operation](const QByteArray& message, engine::ReplyHandle reply) {
                                    record(operation, message);
                                    // The handle is kept unanswered, so the caller's request stays
                                    // open until answerHeld().
                                    _held.push_back(reply);
                                });
    }
    std::size_t heldCount() const { return _held.size(); }
    void answerHeld(const EncodableValue& replyList) {
        // One reply list goes to every held request, whichever operation it belongs to. Clearing
        // afterwards keeps a second call from answering the same handles again.
        for (const engine::ReplyHandle& reply : _held) reply.send(codec().encodeMessage(replyList));
        _held.clear();
    }

    // The event channel `kind` + `id`.
    std::shared_ptr<HostStream> stream(const QString& kind, const QString& id) {
        auto stream = std::make_shared<HostStream>();
        // The handlers hold the stream weakly while _streams owns it, so a listen or cancel that
        // comes after its owners are gone finds nothing to update.
        std::weak_ptr<HostStream> weak = stream;
        engine::EventChannel channel(_host, cloud_wire::firestoreEventChannelName(kind, id),
                                     cloud_wire::firestoreMethodCodec(cloud_wire::WireSide::Host));
        channel.setStreamHandler(std::make_shared<engine::StreamHandlerFunctions>(
            [weak](const EncodableValue&, std::unique_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
                if (auto stream = weak.lock()) {
                    stream->sink = std::move(sink);
                    ++stream->listens;
                    if (stream->onListen) stream->onListen(*stream);
                }
                // No error means the listen is accepted, even if the stream is gone.
                return std::nullopt;
            },
            [weak](const EncodableValue&) -> std::optional<engine::MethodError> {
                if (auto stream = weak.lock()) ++stream->cancels;
                return std::nullopt;
            }));
        _streams.push_back(stream);
        return stream;
    }

    // The argument lists received by `operation`, in order.
    const std::vector<EncodableList>& requests(FirestoreOperation operation) { return _requests[operation]; }

    static const engine::StandardMessageCodec& codec() {
        return cloud_wire::firestoreMessageCodec(cloud_wire::WireSide::Host);
    }

private:
    EncodableList record(FirestoreOperation operation, const QByteArray& message) {
        const std::optional<EncodableValue> decoded = codec().decodeMessage(message);
        // A message that does not decode to a list is still recorded, with empty arguments, so the
        // number of records matches the number of requests received.
        EncodableList arguments;
        if (decoded && decoded->ifList()) arguments = *decoded->ifList();
        _requests[operation].push_back(arguments);
        return arguments;
    }

    engine::BinaryMessenger& _host;
    std::map<FirestoreOperation, std::vector<EncodableList>> _requests;
    std::vector<engine::ReplyHandle> _held;
    std::vector<std::shared_ptr<HostStream>> _streams;
};

}  // namespace channel_testing
