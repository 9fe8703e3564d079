/*
 * Builds record maps by passing a few keys through the model types and back, so that each map has
 * the keys the model writes, and sampleWorkspace assembles them into one business. Terminal holds
 * two connections to the same documents: the repository works through a recorder as the signed-in
 * owner, while the cloud side prepares and reads documents without leaving a trace in the
 * recorder. RepositoryTest gives each test a new Terminal and a repository over it. A test
 * therefore acts through the repository, checks the recorder for what was sent, and reads the
 * result from the cloud side.
 */
#pragma once

// A terminal with a business repository over the cloud stand-in, whose writes
// and reads are recorded, and the sample workspaces the repository tests share.

#include "app/firebase/firestore_business_repository.h"
#include "app/model/business_workspace.h"
#include "tests/support/recording_firestore_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <memory>

namespace repository_testing {

using testing_support::runTask;

inline const QString kOwner = QStringLiteral("owner-1");
inline const QString kBusiness = QStringLiteral("b1");
// The sample workspace carries this accent, and the fromMap calls for products and workspaces
// receive it too, so a map that is rebuilt several times meets the same value each time.
constexpr quint32 kAccent = 0xFF0EA5E9;

// A UTC moment in March 2025 at half past the hour: day(3) is 3 March, 09:30, and day(3, 14) the
// same date at 14:30.
inline rt::DateTime day(int d, int hour = 9) { return rt::DateTime::fromUtcFields(2025, 3, d, hour, 30); }

// Every date-time inside a value, as UTC (what the cloud gives back).
inline rt::Value utcDates(const rt::Value& value) {
    // Works down through lists and maps, keeping list order and map keys, and returns a value that
    // is neither date, list nor map as it is.
    if (const rt::DateTime* date = value.ifDateTime()) return date->toUtc();
    if (const rt::List* list = value.ifList()) {
        rt::List out;
        for (const rt::Value& item : *list) out.append(utcDates(item));
        return out;
    }
    if (const rt::Map* map = value.ifMap()) {
        rt::Map out;
        for (const auto& [key, item] : *map) out.insert(key, utcDates(item));
        return out;
    }
    return value;
}

// A record's full map form from a few given keys.
template <typename T>
rt::Map record(const rt::Map& keys) {
    // The round trip through T adds the keys the caller left out. The given keys then go on top,
    // so they hold exactly the caller's values even where the model would write them differently.
    rt::Map map = utcDates(T::fromMap(keys).toMap()).asMap();
    for (const auto& [key, value] : keys) map.insert(key, value);
    return map;
}

// The purchase price is derived as half the selling price, so a product at 5.0 costs 2.5. Unlike
// record(), nothing is laid over the result: it is purely what the model writes. Tests rely on the
// default stock of 5 when they check that a save left the stored stock alone.
inline rt::Map product(const QString& code, const QString& name, double price, qint64 stock = 5) {
    return utcDates(quorvel_app::Product::fromMap({{"productCode", code}, {"name", name}, {"sellingPrice", price},
                                      {"stockQuantity", stock}, {"purchasePrice", price / 2}},
                                     kAccent)
                        .toMap())
        .asMap();
}

inline rt::Map sale(const QString& saleId, const rt::DateTime& when, rt::List returns = {}) {
    return record<quorvel_app::SaleRecord>({{"saleId", saleId}, {"title", "Sale"}, {"amount", 12.5}, {"timestamp", when},
                               {"returns", returns}});
}

inline rt::Map saleReturn(const QString& id) {
    return record<quorvel_app::SaleReturnRecord>({{"id", id}, {"createdAt", day(3)}, {"total", 2.5}});
}

// A workspace with one or two records in every list, in map form.
inline rt::Map sampleWorkspace(const QString& id = kBusiness) {
    quorvel_app::BusinessWorkspace workspace{.id = id, .name = "Corner Shop", .location = "Kenya",
                                .currency = "KES - Kenyan Shilling", .businessType = "Retail and wholesale",
                                .roleLabel = "Owner", .accentValue = kAccent};
    // The scalar fields come from the model, and the lists are then put in under their map keys.
    // Two products and one record in each other record list give the counts that the write tests
    // expect.
    rt::Map map = utcDates(workspace.toMap()).asMap();
    map.insert("customCategories", rt::List{"Grains", "Oils"});
    map.insert("taxRates", rt::List{record<quorvel_app::TaxRate>({{"name", "VAT"}, {"percentage", 16.0}})});
    map.insert("products", rt::List{product("SKU-000001", "Beans", 5.0), product("SKU-000002", "Oil", 7.25)});
    map.insert("recentSales", rt::List{sale("TW-1", day(2))});
    map.insert("auditLog", rt::List{record<quorvel_app::InventoryAuditEntry>(
                               {{"productCode", "SKU-000001"}, {"action", "restock"}, {"timestamp", day(1)}})});
    map.insert("suppliers", rt::List{record<quorvel_app::Supplier>({{"id", "sup-1"}, {"name", "Mill"}})});
    map.insert("purchaseOrders",
               rt::List{record<quorvel_app::PurchaseOrder>({{"id", "po-1"}, {"supplierId", "sup-1"}, {"created", day(1)}})});
    map.insert("stockTransfers", rt::List{record<quorvel_app::StockTransfer>({{"id", "tr-1"}, {"createdAt", day(1)}})});
    map.insert("customers", rt::List{record<quorvel_app::Customer>({{"id", "cu-1"}, {"name", "Ama"}, {"created", day(1)}})});
    map.insert("expenses", rt::List{record<quorvel_app::ExpenseRecord>({{"id", "ex-1"}, {"amount", 250.0}, {"createdAt", day(1)}})});
    map.insert("ownerWithdrawals",
               rt::List{record<quorvel_app::OwnerWithdrawalRecord>({{"id", "ow-1"}, {"amount", 100.0}, {"createdAt", day(1)}})});
    map.insert("stockDispositions",
               rt::List{record<quorvel_app::StockDispositionRecord>({{"id", "sd-1"}, {"productCode", "SKU-000002"},
                                                        {"quantity", 1}, {"createdAt", day(1)}})});
    map.insert("stockCounts", rt::List{record<quorvel_app::StockCount>({{"id", "sc-1"}, {"createdAt", day(1)}})});
    map.insert("spaServices", rt::List{record<quorvel_app::SpaService>({{"id", "svc-1"}, {"name", "Massage"}})});
    map.insert("spaStaff", rt::List{record<quorvel_app::SpaStaffProfile>({{"id", "staff-1"}, {"name", "Esi"}})});
    map.insert("spaResources", rt::List{record<quorvel_app::SpaResource>({{"id", "room-1"}, {"name", "Room 1"}})});
    // The appointment gives its times as ISO text and takes day(1) as a further argument to
    // fromMap, so it cannot go through record(), which passes the keys alone.
    map.insert("spaAppointments",
               rt::List{quorvel_app::SpaAppointment::fromMap({{"id", "apt-1"},
                                                 {"startsAt", "2025-03-04T09:30:00.000Z"},
                                                 {"endsAt", "2025-03-04T10:30:00.000Z"},
                                                 {"createdAt", "2025-03-01T09:30:00.000Z"}},
                                                day(1))
                                 .toMap()});
    // As the app holds it: read and written back once (the classification lock
    // follows the records, for one).
    const testing_support::FakeClock clock(day(1).microsecondsSinceEpoch());
    // The clock is set to day(1) instead of the real time, so that whatever the model takes from
    // it is the same on every run.
    return utcDates(quorvel_app::BusinessWorkspace::fromMap(map, kAccent, clock).toMap()).asMap();
}

// One terminal of the owner: the cloud clients of the stand-in with a
// recorder between, signed in as kOwner under the cloud's access rules; and
// the cloud's own side, which reads and writes what its processing, another
// terminal or an earlier build would have.
class Terminal {
public:
    // The order matters: the first cloud is started and signed in before its delegate is wrapped,
    // and the client is built over the wrapper, so what goes through db passes the recorder.
    // cloudDb comes straight from the second cloud, so tests can prepare and inspect documents
    // without changing the recorded writes.
    Terminal() {
        runTask(_cloud.start());
        _cloud.signInAs(kOwner);
        runTask(_cloudSide.start());
        recorder = std::make_shared<testing_support::RecordingFirestoreDelegate>(_cloud.firestoreDelegate());
        _client = std::make_unique<cloud_client::FirestoreClient>(recorder);
        db = _client->instance();
        cloudDb = _cloudSide.firestore().instance();
    }

    // Each call gives a repository that has read and saved nothing yet, over the same connection,
    // which is how tests play a new session. The clock is passed by reference and has to outlive
    // the repository.
    std::shared_ptr<quorvel_app::firebase::FirestoreBusinessRepository> repository(rt::Clock& clock, const QString& owner = kOwner) {
        return std::make_shared<quorvel_app::firebase::FirestoreBusinessRepository>(owner, db, clock);
    }

    // The cloud's documents, reached from its own side.
    cloud_client::DocumentReference document(const QString& path) const { return cloudDb.document(path); }
    void set(const QString& path, const rt::Map& data) { runTask(cloudDb.document(path).set(data)); }
    // A missing document gives nullopt, not an empty map, so a test can tell a deleted document
    // from one without fields.
    std::optional<rt::Map> read(const QString& path) {
        const cloud_client::DocumentSnapshot snapshot = runTask(cloudDb.document(path).get());
        if (!snapshot.exists()) return std::nullopt;
        return snapshot.data();
    }
    std::vector<cloud_client::DocumentSnapshot> readAll(const QString& collection) {
        return runTask(cloudDb.collection(collection).get()).documents();
    }

    // The terminal's cloud (for the SDK's test hooks) and the cloud's own side (for its processing).
    testing_support::DirectCloud& direct() { return _cloud; }
    testing_support::DirectCloud& cloudSide() { return _cloudSide; }

    std::shared_ptr<testing_support::RecordingFirestoreDelegate> recorder;
    cloud_client::Firestore db;
    cloud_client::Firestore cloudDb;

private:
    testing_support::DirectCloud _cloud;
    testing_support::DirectCloud _cloudSide{QString(), testing_support::DirectCloud::Rights::service};
    std::unique_ptr<cloud_client::FirestoreClient> _client;
};

class RepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        terminal = std::make_unique<Terminal>();
        repository = terminal->repository(clock);
    }
    void TearDown() override {
        // The repository was built on the terminal's connection, so it is released first.
        repository.reset();
        terminal.reset();
    }

    Terminal& cloud() { return *terminal; }
    testing_support::RecordingFirestoreDelegate& recorder() { return *terminal->recorder; }

    static quorvel_app::BusinessWorkspace workspaceOf(const rt::Map& map, const rt::Clock& clock) {
        return quorvel_app::BusinessWorkspace::fromMap(map, kAccent, clock);
    }

    // Declared first, so the environment is in place before the clock, terminal and repository are
    // made and is taken down after they are gone.
    testing_support::TempEnvironment env;
    // Day 10 lies after the dates the samples and tests give their records, which run from day 1
    // to day 7. Expiry dates are worked out from this clock.
    testing_support::FakeClock clock{day(10).microsecondsSinceEpoch()};
    std::unique_ptr<Terminal> terminal;
    std::shared_ptr<quorvel_app::firebase::FirestoreBusinessRepository> repository;
};

}  // namespace repository_testing
