/*
 * Exercises the bridge between channel values and the cloud SDK's document types, piece by piece
 * and without any connection to a server. The first tests convert values, update maps, field paths
 * and filters, checking accepted input by its result and refused input by the exception it raises.
 * The next ones check which instance settings take effect and how numeric errors become text
 * codes. The last two post work from a second thread, so they must let the platform thread handle
 * its messages before looking at the results.
 */
#include "host/firestore_bridge/firestore_conversions.h"
#include "host/firestore_bridge/firestore_errors.h"
#include "host/firestore_bridge/firestore_instances.h"
#include "host/firestore_bridge/firestore_task_runner.h"
#include "platform/cloud_wire/firestore_values.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

#include "tests/support/run_task.h"

using namespace firestore_bridge;
using cloud_sdk::FieldPath;
using cloud_sdk::FieldValue;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

EncodableValue text(const char* s) { return EncodableValue(QString::fromUtf8(s)); }

// Turns a thrown message into a value that can be compared. Checks against an exact text pin the
// message, while EXPECT_NE against the marker accepts any std::exception. Other thrown types pass
// through to the test framework.
template <typename F>
QString failureOf(F convert) {
    try {
        convert();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no failure>");
}

}  // namespace

TEST(FirestoreConversions, ChannelValuesBecomeDocumentValues) {
    EXPECT_EQ(valueToFieldValue(EncodableValue(std::int32_t{7})), FieldValue::fromInt(7));
    // A whole-numbered double must stay a double and not collapse into the integer 7.
    EXPECT_EQ(valueToFieldValue(EncodableValue(7.0)), FieldValue::fromDouble(7.0));
    EXPECT_EQ(valueToFieldValue(EncodableList{EncodableValue(std::int64_t{1}), text("a"), EncodableValue()}),
              FieldValue::fromArray({FieldValue::fromInt(1), FieldValue::fromString("a"), FieldValue::null()}));
    EXPECT_EQ(valueToFieldValue(CustomEncodableValue(cloud_wire::ArrayUnionValue{{EncodableValue(std::int64_t{1}), text("a")}})),
              FieldValue::arrayUnion({FieldValue::fromInt(1), FieldValue::fromString("a")}));
    // Milliseconds before the epoch round down to the second so that the nanoseconds stay
    // positive: -1500 ms is -2 s plus 500,000,000 ns.
    EXPECT_EQ(valueToFieldValue(CustomEncodableValue(cloud_wire::DateTimeValue{-1500})),
              FieldValue::fromTimestamp({-2, 500'000'000}));

    EXPECT_EQ(failureOf([] { valueToFieldValue(std::vector<double>{1.0}); }), QStringLiteral("Unsupported EncodableValue type"));
    EXPECT_EQ(failureOf([] { dataMapFromValue(EncodableMap{{EncodableValue(std::int64_t{1}), text("x")}}); }),
              QStringLiteral("Unsupported key type"));
    // A field path may serve as a key in an update map, as below, but is refused as a value.
    EXPECT_NE(failureOf([] { valueToFieldValue(CustomEncodableValue(cloud_wire::FieldPathValue::of({"a"}))); }),
              QStringLiteral("<no failure>"));

    // Update keys: text is one field, a field path reaches inside.
    const cloud_sdk::MapFieldPathValue update = updateMapFromValue(EncodableMap{
        {text("a.b"), text("flat")}, {CustomEncodableValue(cloud_wire::FieldPathValue::of({"a", "b"})), text("deep")}});
    // The dot is not a separator here: the key is a path with the single segment "a.b", so both
    // entries coexist in one update.
    EXPECT_EQ(update.at(FieldPath{QStringLiteral("a.b")}), FieldValue::fromString("flat"));
    EXPECT_EQ(update.at((FieldPath{QStringLiteral("a"), QStringLiteral("b")})), FieldValue::fromString("deep"));

    // Each inner list is one path, given segment by segment; bare text is refused below, even with
    // a dot in it.
    EXPECT_EQ(fieldPathsFromValue(EncodableList{EncodableList{text("address"), text("city")}}),
              (std::vector<FieldPath>{FieldPath{QStringLiteral("address"), QStringLiteral("city")}}));
    EXPECT_NE(failureOf([] { fieldPathsFromValue(EncodableList{text("address.city")}); }), QStringLiteral("<no failure>"));
}

TEST(FirestoreConversions, DocumentValuesBecomeChannelValues) {
    // Integers come back 64 bits wide, even if they were sent as 32-bit ones.
    EXPECT_EQ(fieldValueToValue(FieldValue::fromInt(7)), EncodableValue(std::int64_t{7}));
    // Seconds and nanoseconds are kept apart; a date in whole milliseconds would lose the 34 ns.
    EXPECT_EQ(fieldValueToValue(FieldValue::fromTimestamp({12, 34})),
              EncodableValue(CustomEncodableValue(cloud_wire::TimestampValue{12, 34})));
    // Write instructions never come back from a read.
    EXPECT_EQ(fieldValueToValue(FieldValue::serverTimestamp()), EncodableValue(false));
    EXPECT_EQ(fieldValueToValue(FieldValue::fromMap({{QStringLiteral("k"), FieldValue::fromBool(true)}})),
              EncodableValue(EncodableMap{{text("k"), EncodableValue(true)}}));
}

TEST(FirestoreConversions, FilterMaps) {
    const EncodableValue path = CustomEncodableValue(cloud_wire::FieldPathValue::of({"status"}));
    // Builds a single-field condition. Callers dereference ifMap() on the temporary result, which
    // lives until the end of the full expression, long enough for the conversion.
    auto field = [&](const char* op, EncodableValue value) {
        return EncodableValue(EncodableMap{{text("fieldPath"), path}, {text("op"), text(op)}, {text("value"), std::move(value)}});
    };
    EXPECT_NO_THROW(filterFromValue(*field("==", text("done")).ifMap()));
    EXPECT_NO_THROW(filterFromValue(EncodableMap{{text("op"), text("AND")}, {text("queries"), EncodableList{field("==", text("done"))}}}));
    // Operators are matched by case: "IN" is refused for a field, just as lowercase "or" is
    // refused for a group below.
    EXPECT_EQ(failureOf([&] { filterFromValue(*field("IN", EncodableList{text("done")}).ifMap()); }),
              QStringLiteral("Invalid operator"));
    EXPECT_EQ(failureOf([&] {
                  filterFromValue(EncodableMap{{text("op"), text("or")}, {text("queries"), EncodableList{field("==", text("a"))}}});
              }),
              QStringLiteral("Invalid operator"));
    // A group without its "queries" list must fail rather than become an empty filter.
    EXPECT_NE(failureOf([] { filterFromValue(EncodableMap{{text("op"), text("OR")}}); }), QStringLiteral("<no failure>"));
    EXPECT_NE(failureOf([&] { filterFromValue(*field("in", text("not a list")).ifMap()); }), QStringLiteral("<no failure>"));
}

TEST(FirestoreInstanceSettings, WhatAppliesToANewInstance) {
    struct Case {
        const char* what;
        InstanceSettings settings;
        std::int64_t cacheSize;
        QString host;
        bool ssl;
    };
    const std::int64_t byDefault = cloud_sdk::Settings::kDefaultCacheSizeBytes;
    const QString defaultHost = cloud_sdk::Settings::kDefaultHost;
    const QString emulator = QStringLiteral("localhost:8080");
    // The settings are positional: persistence, host, TLS, cache size, with nullopt for a value
    // the app did not give. The size counts only when persistence is explicitly on, and -1 leaves
    // the default in place. The TLS choice counts only together with a host, so turning it off
    // alone changes nothing.
    const Case cases[] = {
        {"nothing set", {}, byDefault, defaultHost, true},
        {"persistence off keeps the size", {false, std::nullopt, std::nullopt, 50'000'000}, byDefault, defaultHost, true},
        {"persistence on with a size", {true, std::nullopt, std::nullopt, 50'000'000}, 50'000'000, defaultHost, true},
        {"persistence on, size -1", {true, std::nullopt, std::nullopt, -1}, byDefault, defaultHost, true},
        {"a size alone", {std::nullopt, std::nullopt, std::nullopt, 1000}, byDefault, defaultHost, true},
        {"a host keeps TLS", {std::nullopt, emulator, std::nullopt, std::nullopt}, byDefault, emulator, true},
        {"a host with TLS off", {std::nullopt, emulator, false, std::nullopt}, byDefault, emulator, false},
        {"TLS off without a host", {std::nullopt, std::nullopt, false, std::nullopt}, byDefault, defaultHost, true},
    };
    for (const Case& c : cases) {
        cloud_sdk::Settings base;
        // Gives the base a known size, so rows that ignore the requested size have a fixed number
        // to compare with.
        base.setCacheSizeBytes(byDefault);
        const cloud_sdk::Settings applied = c.settings.applyTo(base);
        EXPECT_EQ(applied.cacheSizeBytes(), c.cacheSize) << c.what;
        EXPECT_EQ(applied.host(), c.host) << c.what;
        EXPECT_EQ(applied.isSslEnabled(), c.ssl) << c.what;
        // Holds for the row with persistence off too: there the flag only causes the 50,000,000 to
        // be ignored.
        EXPECT_TRUE(applied.isPersistenceEnabled()) << c.what;
    }
    EXPECT_EQ(FirestoreInstances::key(QStringLiteral("[DEFAULT]"), QStringLiteral("(default)")),
              QStringLiteral("[DEFAULT]-(default)"));
}

TEST(FirestoreErrors, NumbersBecomeTextCodes) {
    EXPECT_EQ(firestoreErrorCodeToString(0), QStringLiteral("ok"));
    EXPECT_EQ(firestoreErrorCodeToString(14), QStringLiteral("unavailable"));
    // Numbers without a known name fall back to one text instead of failing.
    EXPECT_EQ(firestoreErrorCodeToString(42), QStringLiteral("unknown-error"));
    const host_api::ChannelError error = firestoreError(7, QStringLiteral("No access"));
    // The channel code is the same fixed text for the plugin; the specific reason, here 7 as
    // "permission-denied", travels in the details beside the message.
    EXPECT_EQ(error.code, QStringLiteral("firebase_firestore"));
    EXPECT_EQ(error.details, EncodableValue(EncodableMap{{text("code"), text("permission-denied")},
                                                         {text("message"), text("No access")}}));
}

TEST(FirestoreTaskWindow, RunsEveryTaskOnThePlatformThreadInOrder) {
    const auto runner = FirestoreTaskRunner::create();
    std::vector<int> ran;
    bool elsewhere = false;
    // On the platform thread a task runs before postTask returns.
    runner->postTask([&] { ran.push_back(0); });
    EXPECT_EQ(ran, std::vector<int>{0});

    std::thread sdk([&] {
        // The index is captured by value because the tasks run after the loop, and its variable,
        // are gone. The shared vector needs no lock as long as tasks run only on the platform
        // thread.
        for (int i = 1; i <= 3; ++i)
            runner->postTask([&, i] {
                if (!runner->onPlatformThread()) elsewhere = true;
                ran.push_back(i);
            });
    });
    // Joining first proves that all three posts were made while this thread handled no messages,
    // so only the 0 is present.
    sdk.join();
    EXPECT_EQ(ran.size(), 1u);  // queued until the window's messages are handled
    ASSERT_TRUE(testing_support::waitUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(elsewhere);
}

// What the cloud's listener threads send reaches the app in the order sent;
// an event that cannot be encoded fails there, on the sending thread, and the
// stream goes on.
TEST(FirestoreTaskWindow, StreamMessagesFromAnotherThreadKeepTheirOrder) {
    const auto runner = FirestoreTaskRunner::create();
    engine::MessengerPipe pipe;
    // Filled in by the listen handler and then used by the sending thread, hence the wait below
    // before that thread starts.
    std::shared_ptr<EventSinkState> state;
    engine::EventChannel(pipe.hostEnd(), QStringLiteral("events")).setStreamHandler(
        std::make_shared<engine::StreamHandlerFunctions>(
            [&](const EncodableValue&, std::unique_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
                state = std::make_shared<EventSinkState>(runner, std::move(sink));
                return std::nullopt;
            },
            nullptr));
    QStringList got;
    engine::EventCallbacks callbacks;
    // An event that is not an integer would show up as "-1" instead of vanishing from the list.
    callbacks.onEvent = [&](const EncodableValue& event) { got << QString::number(event.integer().value_or(-1)); };
    callbacks.onError = [&](const engine::MethodError& error) { got << error.code; };
    callbacks.onDone = [&] { got << QStringLiteral("done"); };
    auto subscription = engine::EventChannel(pipe.appEnd(), QStringLiteral("events")).listen(EncodableValue(), callbacks);
    ASSERT_TRUE(testing_support::waitUntil([&] { return state != nullptr; }));

    // A local type that no codec can know, which forces the encoding failure.
    struct Unwritable {};
    QString refused;
    std::thread sdk([&] {
        sendEvent(state, EncodableValue(1));
        // The exception has to be caught within this thread, since one leaving a std::thread
        // function terminates the process. The join makes the stored text readable afterwards.
        refused = failureOf([&] { sendEvent(state, CustomEncodableValue(Unwritable{})); });
        sendEvent(state, EncodableValue(2));
        // The last argument ends the stream, so the listener sees the error followed by "done",
        // and the 3 sent afterwards must not arrive.
        sendError(state, QStringLiteral("gone"), QString(), EncodableValue(), true);
        sendEvent(state, EncodableValue(3));
    });
    sdk.join();
    ASSERT_TRUE(testing_support::waitUntil([&] { return got.size() == 4; }));
    // Gives a wrongly delivered 3 one more chance to show up before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(got, (QStringList{"1", "2", "gone", "done"}));
    EXPECT_TRUE(refused.startsWith("no codec for the custom value")) << refused.toStdString();
}
