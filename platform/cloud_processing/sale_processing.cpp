/*
 * Applies a terminal's pending sale submission to the business in one transaction: the sale
 * document, product stock, movements, audit entries, daily and lifetime summaries, and the
 * submission's status. The work runs in two halves. The first reads and checks, and may end early
 * with a status as its only write; the second writes from what was read, without further reads.
 * Product changes, product snapshots and movement references share one index, which ties the
 * halves together. The sale document doubles as the mark that the sale has been applied.
 */
#include "platform/cloud_processing/sale_processing.h"

#include "platform/cloud_processing/processing_writes.h"
#include "platform/cloud_processing/stock_layers.h"
#include "platform/cloud_processing/submission_checks.h"

#include "platform/runtime/money.h"

#include <QHash>

namespace cloud_processing {

namespace {

using cloud_sdk::DocumentReference;
using cloud_sdk::DocumentSnapshot;

// What the processing's records of a sale are named by.
const QString kSaleSource = QStringLiteral("sale");

// One product's net change in the sale. The delta is signed and goes unchanged into the shop
// stock; the code is the submission's own and serves only to name a product that cannot be found.
struct SoldProduct {
    QString productId;
    QString productCode;
    std::int64_t quantityDelta = 0;
};

// The digits after the point of the receipt's currency: what its figures are rounded to.
int moneyDigitsOf(const MapFieldValue& sale) {
    // Profit, amount and both summaries take their digits from here, so that they round alike.
    return rt::money::minorDigits(textOf(mapOf(sale, QStringLiteral("receipt")), QStringLiteral("currencyCode")));
}

// The gross profit and the units of a receipt: lines without a saved unit
// cost count their units but no profit. A line earns what it sold for less
// what it cost, each rounded to the currency's minor units, as the till's
// reports count it.
void receiptFigures(const MapFieldValue& sale, double* profit, std::int64_t* units) {
    const int digits = moneyDigitsOf(sale);
    rt::money::Sum earned(digits);
    for (const FieldValue& item : listOf(mapOf(sale, QStringLiteral("receipt")), QStringLiteral("items"))) {
        if (!item.isMap()) continue;
        const MapFieldValue& line = item.asMap();
        const std::int64_t quantity = countOf(line, QStringLiteral("quantity"));
        // Covers a missing quantity too, which counts as 0, and a fraction below 1, which
        // truncates to 0.
        if (quantity < 1) continue;
        *units += quantity;
        // A saved cost of 0 is still a cost, and the line then earns its full price; only a
        // missing or non-numeric cost leaves the profit out.
        if (const FieldValue* cost = field(line, QStringLiteral("unitCost")); cost && cost->isNumber()) {
            const auto sold = static_cast<double>(quantity);
            // Rounding each side first can differ from rounding the difference. With two digits, 4
            // units sold at 0.251 and costing 0.249 give 1.004 and 0.996, both rounded to 1.00, so
            // the line earns 0.00; the difference of 0.008 would have become 0.01.
            earned += rt::money::rounded(numberOf(line, QStringLiteral("unitPrice")) * sold, digits);
            earned += -rt::money::rounded(numberOf(line, QStringLiteral("unitCost")) * sold, digits);
        }
    }
    *profit = earned.value();
}

// The sale's product changes, one per product with their deltas summed, in
// the order first met; none when one is not readable.
std::optional<std::vector<SoldProduct>> soldProductsOf(const MapFieldValue& data) {
    std::vector<SoldProduct> sold;
    QHash<QString, size_t> soldIndex;
    for (const FieldValue& item : listOf(data, QStringLiteral("productChanges"))) {
        // An entry that is not a map becomes an empty one, whose missing id fails the check below.
        const MapFieldValue change = item.isMap() ? item.asMap() : MapFieldValue();
        const QString productId = textOf(change, QStringLiteral("productId"));
        const std::optional<std::int64_t> delta = wholeNumber(field(change, QStringLiteral("quantityDelta")));
        // One bad entry rejects the whole list, so a sale is not applied in part. A submission
        // without changes gives an empty list instead, which is valid here.
        if (!isDocumentId(productId) || !delta) return std::nullopt;
        if (auto it = soldIndex.constFind(productId); it != soldIndex.cend()) {
            // Summing matters because each product's stock is computed once from one snapshot.
            // With 10 in stock, separate changes of -2 and -1 would both start from 10 and the
            // later write would leave 9; summed to -3 they leave 7.
            sold[*it].quantityDelta += *delta;
            continue;
        }
        soldIndex.insert(productId, sold.size());
        sold.push_back({productId, textOf(change, QStringLiteral("productCode")), *delta});
    }
    return sold;
}

}  // namespace

Outcome processSaleSubmission(const ProcessingContext& context, const DocumentReference& submission) {
    cloud_sdk::Firestore& db = *context.db;
    // The submission's parent is its collection, and that collection's parent is the business
    // document.
    const DocumentReference businessRef = submission.parent().parent();
    const QString businessId = businessRef.id();
    const QString creator = context.creatorOf ? context.creatorOf(submission.path()) : QString();

    // Firestore may run a transaction's function again after a conflict, so the working state is
    // local to it and each run starts afresh.
    return runInTransaction(context, [&](cloud_sdk::Transaction& t, TransactionReader& reader) -> Outcome {
        const DocumentSnapshot current = reader.get(submission);
        if (!current.exists()) return {};
        const MapFieldValue data = current.data();
        // A submission that already has its final status ends here, so a repeated trigger changes
        // nothing.
        if (textOf(data, QStringLiteral("status")) != QLatin1String("pending")) return {};
        // The status goes into the same transaction as the sale's other writes, so they are
        // committed together or not at all.
        auto finish = [&](Outcome outcome) {
            setStatus(t, submission, outcome);
            return outcome;
        };

        const DocumentSnapshot core = reader.get(businessRef);
        if (!core.exists())
            return finish({Outcome::Result::Failed, QStringLiteral("Business %1 does not exist.").arg(businessId)});
        if (const QString refusal =
                accessRefusal(reader, db, businessId, core.data(), creator, cloud_sdk::detail::maySubmitSale);
            !refusal.isEmpty())
            return finish({Outcome::Result::Failed, refusal});

        // The sale is named by its submission, which its terminal names by the sale's id.
        const MapFieldValue sale = mapOf(data, QStringLiteral("sale"));
        const QString saleId = submission.id();
        if (sale.empty())
            return finish({Outcome::Result::Failed, QStringLiteral("The submission holds no readable sale.")});
        // Either name may be blank, but one that is given must match the submission's id, because
        // the check for an applied sale looks under that id.
        for (const QString& named :
             {textOf(data, QStringLiteral("saleDocumentId")).trimmed(), textOf(sale, QStringLiteral("saleId")).trimmed()})
            if (!named.isEmpty() && named != saleId)
                return finish({Outcome::Result::Failed, QStringLiteral("The submission names another sale, %1.").arg(named)});
        if (saleId.size() > submission_checks::kMaxText)
            return finish({Outcome::Result::Failed, QStringLiteral("The sale's id is longer than %1 characters.")
                                                        .arg(submission_checks::kMaxText)});

        // The same sale submitted again (a recovery, a second terminal) is applied once.
        const DocumentReference saleRef = businessRef.collection(QStringLiteral("sales")).document(saleId);
        // The sale document is committed together with the stock and the totals, so finding it
        // means they need no second change; the submission is simply confirmed.
        if (reader.get(saleRef).exists()) return finish({Outcome::Result::Confirmed, {}});

        const std::optional<std::vector<SoldProduct>> soldProducts = soldProductsOf(data);
        if (!soldProducts)
            return finish({Outcome::Result::Failed, QStringLiteral("A product change of the sale is not readable.")});
        const std::vector<SoldProduct>& sold = *soldProducts;

        const cloud_sdk::CollectionReference products = businessRef.collection(QStringLiteral("products"));
        std::vector<MapFieldValue> productData;
        submission_checks::Products named;
        // Fills productData in the order of `sold`, so that index i means the same product in both
        // when the stock is written.
        for (const SoldProduct& product : sold) {
            const DocumentSnapshot snapshot = reader.get(products.document(product.productId));
            if (!snapshot.exists())
                return finish({Outcome::Result::NeedsReview,
                               QStringLiteral("Product %1 no longer exists in this business.")
                                   .arg(product.productCode.isEmpty() ? product.productId : product.productCode)});
            productData.push_back(snapshot.data());
            named.insert(product.productId, snapshot.data());
        }
        for (const QString& refusal :
             {submission_checks::textRefusal(data), submission_checks::saleRefusal(data, named)})
            if (!refusal.isEmpty()) return finish({Outcome::Result::Failed, refusal});

        // Everything it writes besides the stock and the summaries is new.
        WorkRecords created =
            workRecords(businessRef, sold.size(), listOf(data, QStringLiteral("inventoryMovements")), kSaleSource, saleId);
        // This reads each record to be created, so it has to stay above the first write.
        if (const QString refusal = replacementRefusal(reader, created); !refusal.isEmpty())
            return finish({Outcome::Result::Failed, refusal});

        // This time dates the stock change and, when the submission names no valid summary date,
        // also chooses the daily summary.
        const rt::Timestamp occurredAt = instantOf(field(data, QStringLiteral("occurredAt")))
                                             .value_or(instantOf(field(sale, QStringLiteral("timestamp")))
                                                           .value_or(context.now()));
        QString summaryDate = textOf(data, QStringLiteral("summaryDate"));
        // The date becomes a document id, so text in another form is replaced rather than used.
        if (!isDateId(summaryDate)) summaryDate = occurredAt.toDateTime().date().toString(Qt::ISODate);
        const DocumentReference dailyRef =
            businessRef.collection(QStringLiteral("dailySummaries")).document(summaryDate);
        const DocumentReference lifetimeRef =
            businessRef.collection(QStringLiteral("summaries")).document(QStringLiteral("lifetime"));
        // The totals written at the end build on these two reads; being in the transaction, they
        // keep two sales processed at once from losing each other's amounts.
        const MapFieldValue daily = reader.get(dailyRef).data();
        const MapFieldValue lifetime = reader.get(lifetimeRef).data();
        double profit = 0.0;
        std::int64_t units = 0;
        // The units are added to the variable while the profit is assigned, so `units` must start
        // at 0.
        receiptFigures(sale, &profit, &units);
        const int digits = moneyDigitsOf(sale);
        const double amount = rt::money::rounded(numberOf(sale, QStringLiteral("amount")), digits);
        // Both summaries are checked before anything is written, so a refusal by either leaves the
        // stock untouched.
        for (const MapFieldValue* summary : {&daily, &lifetime})
            if (const QString refusal = submission_checks::summaryRefusal(*summary, amount, profit, units); !refusal.isEmpty())
                return finish({Outcome::Result::Failed, refusal});

        // Writes.
        MapFieldValue saleDocument = withTimestamps(sale);
        // Set from the submission's id, since the sale itself may carry no id or one with spaces
        // around it.
        saleDocument[QStringLiteral("saleId")] = FieldValue::fromString(saleId);
        t.set(saleRef, saleDocument);

        const QString reason = QStringLiteral("Completed sale ") +
                               textOf(mapOf(sale, QStringLiteral("receipt")), QStringLiteral("reference"));
        for (size_t i = 0; i < sold.size(); ++i) {
            StockChange change;
            change.shopDelta = sold[i].quantityDelta;
            change.at = occurredAt;
            // Works from the snapshot read above, not from quantities the terminal reported.
            const StockResult stock = applyStockChange(productData[i], change);
            writeProductStock(t, products.document(sold[i].productId), stock);
            // The history says what this stock was and became, whatever the
            // till that sold believed it to be.
            const QString code = textOf(productData[i], QStringLiteral("productCode")).trimmed().toLower();
            // Audit entries are matched by product code, ignoring case and outer spaces. An entry
            // that matches no sold product keeps the quantities it came with.
            for (auto& [document, entry] : created.auditEntries) {
                if (textOf(entry, QStringLiteral("productCode")).trimmed().toLower() != code) continue;
                entry[QStringLiteral("previousQuantity")] = FieldValue::fromInt(stock.previousShop);
                entry[QStringLiteral("newQuantity")] = FieldValue::fromInt(stock.shop);
            }
            // Code and name come from the stored product rather than the submission. The warehouse
            // delta is 0 because a sale changes shop stock only.
            MovementFields movement{sold[i].productId, textOf(productData[i], QStringLiteral("productCode")),
                                    textOf(productData[i], QStringLiteral("name")), QStringLiteral("sale"),
                                    reason, sold[i].quantityDelta, 0, {}};
            movement.extra.emplace(QStringLiteral("saleId"), FieldValue::fromString(saleId));
            t.set(created.movements[i], movementDocument(movement, stock));
        }
        // Has to follow the loop, which corrects the quantities in these entries.
        writeAuditEntries(t, created);

        // Written without merge, which loses nothing because addToSummary starts from the summary
        // as read.
        t.set(dailyRef, addToSummary(daily, amount, profit, units, summaryDate, digits));
        t.set(lifetimeRef, addToSummary(lifetime, amount, profit, units, QString(), digits));
        return finish({Outcome::Result::Confirmed, {}});
    });
}

}  // namespace cloud_processing
