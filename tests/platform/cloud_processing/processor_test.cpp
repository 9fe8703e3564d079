/*
 * Exercises the processor as it runs in the background and the command line tool that processes
 * once. The background tests start a processor, write through the signed-in connection and poll
 * the documents until the outcome shows, because the work happens outside the test's own calls.
 * The waits end after ten seconds, so work that never settles shows up as a failed expectation and
 * not as a hang.
 */
#include "tests/platform/cloud_processing/processing_fixture.h"

#include "tools/quorvel-cloud/cloud_tool.h"

#include <QElapsedTimer>
#include <QTextStream>

using namespace processing_testing;

namespace {

// Waits (bounded) until the document's status is no longer "pending".
QString settledStatus(const DocumentReference& document) {
    // Reads the document again and again until its status changes. On timeout it returns
    // "pending", which fails the caller's comparison with "confirmed".
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const DocumentSnapshot snapshot = value(document.get());
        const auto status = snapshot.get(k("status"));
        // A document without a status counts as not settled yet, the same as a pending one.
        if (status && status->asString() != QLatin1String("pending")) return status->asString();
        if (timer.elapsed() > 10'000) return k("pending");
        std::this_thread::yield();
    }
}

}  // namespace

// In the background the processor picks up work as it arrives, and work that
// waited once it can go on.
TEST_F(ProcessingTest, RunningProcessorHandlesNewAndWaitingWork) {
    // The starting stock for the sum at the end: 4, plus 1 restocked, plus 3 received, makes 8.
    addProduct("pr-a", "SKU-A", 4, 1.0);
    CloudProcessor processor(cloud, options());
    processor.start();

    const DocumentReference receipt = child(k("inventoryCommands"), k("IC-1"));
    // The receipt refers to order pu-1, which does not exist yet, so it has to wait.
    ok(receipt.set({{k("type"), S("purchaseReceive")},
                    {k("changes"), A({M({{k("productId"), S("pr-a")}, {k("productCode"), S("SKU-A")}, {k("shopDelta"), I(3)}})})},
                    {k("relatedField"), S("purchaseOrders")},
                    {k("relatedDocumentId"), S("pu-1")},
                    {k("operation"), M({{k("location"), S("shop")},
                                        {k("receiptId"), S("PR-1")},
                                        {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("quantity"), I(3)}})})}})},
                    {k("status"), S("pending")}}));
    const DocumentReference restock = child(k("inventoryCommands"), k("IC-2"));
    ok(restock.set({{k("type"), S("shopRestock")},
                    {k("changes"), A({M({{k("productId"), S("pr-a")}, {k("productCode"), S("SKU-A")}, {k("shopDelta"), I(1)}})})},
                    {k("status"), S("pending")}}));
    // The restock was written after the receipt. Its confirmation while the receipt is still
    // pending shows that waiting work does not hold up the rest.
    EXPECT_EQ(settledStatus(restock), k("confirmed"));
    EXPECT_EQ(text(data(receipt), "status"), k("pending"));

    // Writing the order is all that happens here: the receipt itself is not touched again, so the
    // processor must come back to it by itself.
    ok(child(k("purchaseOrders"), k("pu-1")).set(
        {{k("id"), S("PO-1")}, {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("quantity"), I(3)}})})}}));
    EXPECT_EQ(settledStatus(receipt), k("confirmed"));
    processor.stop();
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 8);
}

// In the background the processor settles an order a till changed: a line
// ordered up after everything came makes it partly received again, with its
// received quantity as its receipts say.
TEST_F(ProcessingTest, RunningProcessorSettlesAnOrderATillEdited) {
    const FieldValue tea = M({{k("productCode"), S("TEA")}, {k("productName"), S("Tea")}, {k("quantity"), I(5)}});
    // Status, receipts and received quantities belong to the processing, so the starting order is
    // written through the cloud's own connection.
    ok(recorded(k("purchaseOrders"), k("pu-1"))
           .set({{k("id"), S("PO-1")},
                 {k("status"), S("received")},
                 {k("lines"), A({M({{k("productCode"), S("TEA")}, {k("quantity"), I(5)}, {k("receivedQuantity"), I(5)}})})},
                 {k("receipts"), A({M({{k("id"), S("PR-1")}, {k("lines"), A({tea})}})})}}));
    CloudProcessor processor(cloud, options());
    processor.start();
    // The merge keeps status and receipts but replaces the whole `lines` array, which drops
    // `receivedQuantity`. The processor has to work it out again from receipt PR-1: 5 of 6, so
    // partly received.
    ok(child(k("purchaseOrders"), k("pu-1"))
           .set({{k("lines"), A({M({{k("productCode"), S("TEA")}, {k("quantity"), I(6)}})})}}, SetOptions::merge()));
    QElapsedTimer timer;
    timer.start();
    // Ends on the expected status or after ten seconds. The expectations after `stop` tell which
    // of the two it was.
    while (text(data(child(k("purchaseOrders"), k("pu-1"))), "status") != k("partiallyReceived") && timer.elapsed() < 10'000)
        std::this_thread::yield();
    processor.stop();
    const MapFieldValue order = data(child(k("purchaseOrders"), k("pu-1")));
    EXPECT_EQ(text(order, "status"), k("partiallyReceived"));
    EXPECT_EQ(integer(order.at(k("lines")).asArray()[0].asMap(), "receivedQuantity"), 5);
}

TEST_F(ProcessingTest, TheCloudToolProcessesWhatWaitsOnce) {
    addProduct("pr-a", "SKU-A", 4, 1.0);
    const DocumentReference restock = child(k("inventoryCommands"), k("IC-1"));
    ok(restock.set({{k("type"), S("shopRestock")},
                    {k("changes"), A({M({{k("productId"), S("pr-a")}, {k("productCode"), S("SKU-A")}, {k("shopDelta"), I(2)}})})},
                    {k("status"), S("pending")}}));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    cloud_tool::ToolIo io{out, err, {}};
    // The tool returns its exit code, 0 here, and its error text is shown if the expectation
    // fails.
    EXPECT_EQ(cloud_tool::run({k("process"), k("--once"), k("--project"), projectId}, io, clock), 0) << errText.toStdString();
    out.flush();
    EXPECT_EQ(outText, k("Confirmed 1, needs review 0, failed 0, still waiting 0.\n"));
    EXPECT_EQ(text(data(restock), "status"), k("confirmed"));
}
