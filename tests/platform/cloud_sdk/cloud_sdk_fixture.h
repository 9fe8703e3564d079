#pragma once

#include "platform/cloud_sdk/firestore.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace cloud_sdk_testing {

using namespace cloud_sdk;

// A key or path written as a plain literal.
inline QString k(const char* key) { return QString::fromUtf8(key); }
inline FieldPath f(const char* dotted) { return FieldPath::fromDotSeparated(k(dotted)); }

inline FieldValue I(std::int64_t v) { return FieldValue::fromInt(v); }
inline FieldValue D(double v) { return FieldValue::fromDouble(v); }
inline FieldValue S(const char* v) { return FieldValue::fromString(QString::fromUtf8(v)); }
inline FieldValue B(bool v) { return FieldValue::fromBool(v); }
inline FieldValue A(std::vector<FieldValue> values) { return FieldValue::fromArray(std::move(values)); }
inline FieldValue M(MapFieldValue values) { return FieldValue::fromMap(std::move(values)); }

inline AppOptions optionsFor(const QString& projectId) {
    AppOptions options;
    options.apiKey = QStringLiteral("test-api-key");
    options.appId = QStringLiteral("1:test:app");
    options.messagingSenderId = QStringLiteral("123");
    options.projectId = projectId;
    return options;
}

// A unique app name per call, so tests never share SDK instances.
inline QString uniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(++counter);
}

// Waits for a real completion (bounded, so a stuck test fails instead of hanging).
template <typename T>
Future<T> finished(Future<T> future) {
    EXPECT_TRUE(future.wait(std::chrono::seconds(20))) << "the operation did not complete";
    return future;
}

template <typename T>
T value(Future<T> future) {
    finished(future);
    EXPECT_EQ(future.errorCode(), ErrorCode::Ok) << future.errorMessage().toStdString();
    return future.result() ? *future.result() : T();
}

inline void ok(Future<void> future) {
    finished(future);
    EXPECT_EQ(future.errorCode(), ErrorCode::Ok) << future.errorMessage().toStdString();
}

inline ErrorCode failure(Future<void> future) { return finished(future).errorCode(); }

// A database of its own in a temporary cloud folder. Its connections have
// the cloud's service rights, so the project's access rules do not apply,
// unless the test sets `clientRights` before SetUp.
class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        projectId = uniqueName("project");
        app = connect("app", clientRights);
        ASSERT_NE(app, nullptr);
        db = Firestore::getInstance(app);
    }
    void TearDown() override {
        for (auto& other : others) ok(other->terminate());
        ok(db->terminate());
    }

    App* connect(const char* name, bool client) {
        return client ? App::create(optionsFor(projectId), uniqueName(name))
                      : App::createService(optionsFor(projectId), uniqueName(name));
    }
    // Another connection to the same database file (another terminal), with the rights of the first.
    std::shared_ptr<Firestore> secondConnection() {
        others.push_back(Firestore::getInstance(connect("second", clientRights)));
        return others.back();
    }
    // A connection of the cloud's own, with service rights.
    std::shared_ptr<Firestore> serviceConnection() {
        others.push_back(Firestore::getInstance(connect("service", false)));
        return others.back();
    }

    void idle() { ASSERT_TRUE(db->waitForIdle()); }

    MapFieldValue read(const QString& path) {
        const DocumentSnapshot snapshot = value(db->document(path).get());
        return snapshot.data();
    }

    testing_support::TempEnvironment environment;
    bool clientRights = false;
    QString projectId;
    App* app = nullptr;
    std::shared_ptr<Firestore> db;
    std::vector<std::shared_ptr<Firestore>> others;
};

// Collects listener events from SDK threads.
template <typename Snapshot>
class Recorder {
public:
    std::function<void(const Snapshot&, ErrorCode, const QString&)> callback() {
        return [this](const Snapshot& snapshot, ErrorCode code, const QString& message) {
            std::lock_guard lock(_mutex);
            _events.push_back({snapshot, code, message});
        };
    }
    struct Event {
        Snapshot snapshot;
        ErrorCode code;
        QString message;
    };
    std::vector<Event> events() const {
        std::lock_guard lock(_mutex);
        return _events;
    }
    size_t count() const { return events().size(); }
    Event last() const { return events().back(); }

private:
    mutable std::mutex _mutex;
    std::vector<Event> _events;
};

inline std::vector<QString> ids(const QuerySnapshot& snapshot) {
    std::vector<QString> result;
    for (const auto& doc : snapshot.documents()) result.push_back(doc.id());
    return result;
}

inline std::vector<QString> ids(std::initializer_list<const char*> names) {
    std::vector<QString> result;
    for (const char* n : names) result.push_back(QString::fromUtf8(n));
    return result;
}

}  // namespace cloud_sdk_testing


namespace cloud_sdk {
inline void PrintTo(const FieldValue& value, std::ostream* out) { *out << value.toString().toStdString(); }
inline void PrintTo(ErrorCode code, std::ostream* out) { *out << "error " << static_cast<int>(code); }
}  // namespace cloud_sdk
