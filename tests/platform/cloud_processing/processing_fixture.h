#pragma once

// A cloud database with one business, written by a terminal whose user is
// signed in (under the project's access rules), and processed by the cloud's
// own connection.

#include "platform/cloud_processing/cloud_processor.h"
#include "tests/platform/cloud_sdk/cloud_sdk_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/issued_sign_in.h"

namespace processing_testing {

using namespace cloud_sdk_testing;
using cloud_processing::CloudProcessor;

inline FieldValue T(const char* iso) { return S(iso); }  // dates travel as ISO text from the queues

class ProcessingTest : public CloudTest {
protected:
    void SetUp() override {
        clientRights = true;
        CloudTest::SetUp();
        testing_support::signInWithIssuedToken(app, k("owner-1"));
        cloud = serviceConnection();
        ok(business().set({{k("name"), S("Corner Shop")}, {k("ownerId"), S("owner-1")}, {k("timeZone"), S("UTC")}}));
    }

    CloudProcessor::Report processAll() {
        CloudProcessor processor(cloud, options());
        return processor.processWaiting();
    }
    CloudProcessor::Options options() {
        CloudProcessor::Options options;
        options.clock = &clock;
        options.retryInterval = std::chrono::milliseconds(20);
        return options;
    }

    DocumentReference business() { return db->document(k("businesses/b1")); }
    DocumentReference child(const QString& collection, const QString& id) {
        return business().collection(collection).document(id);
    }
    // The document as the cloud's own connection reaches it: records that only
    // the processing writes (what came of an order, a transfer) are set up so.
    DocumentReference recorded(const QString& collection, const QString& id) {
        return cloud->document(QStringLiteral("businesses/b1/%1/%2").arg(collection, id));
    }
    MapFieldValue data(const DocumentReference& document) { return value(document.get()).data(); }
    bool exists(const DocumentReference& document) { return value(document.get()).exists(); }
    QString text(const MapFieldValue& map, const char* key) {
        auto it = map.find(k(key));
        return it == map.end() ? QString() : it->second.asString();
    }
    std::int64_t integer(const MapFieldValue& map, const char* key) {
        auto it = map.find(k(key));
        return it == map.end() ? -1 : it->second.asInt();
    }
    double number(const MapFieldValue& map, const char* key) {
        auto it = map.find(k(key));
        return it == map.end() ? -1.0 : it->second.asDouble();
    }

    // A product with `stock` in the shop; `layers` as (unit cost, quantity, day of month).
    void addProduct(const char* id, const char* code, std::int64_t stock, double purchasePrice,
                    std::vector<std::tuple<double, std::int64_t, int>> layers = {}) {
        std::vector<FieldValue> costLayers;
        for (const auto& [cost, quantity, day] : layers)
            costLayers.push_back(M({{k("id"), S(QStringLiteral("L%1").arg(day).toUtf8().constData())},
                                    {k("unitCost"), D(cost)},
                                    {k("remainingQuantity"), I(quantity)},
                                    {k("receivedAt"), FieldValue::fromTimestamp({1'740'000'000 + day * 86'400, 0})},
                                    {k("source"), S("Purchase")}}));
        ok(child(k("products"), k(id)).set({{k("name"), S(code)},
                                            {k("productCode"), S(code)},
                                            {k("stockQuantity"), I(stock)},
                                            {k("warehouseQuantity"), I(0)},
                                            {k("purchasePrice"), D(purchasePrice)},
                                            {k("costLayers"), A(costLayers)}}));
    }

    testing_support::FakeClock clock{1'741'000'000'000'000};
    std::shared_ptr<Firestore> cloud;
};

}  // namespace processing_testing
