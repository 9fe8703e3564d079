/*
 * Supplies the sale-specific steps that SubmissionOutbox<SaleQueue> calls while it stores, reads
 * back and sends queued sales. On the way to disk an entry goes through toMap and encodeEntry, and
 * fromMap rebuilds it. While held, an entry may have its payload stripped, and expand restores it
 * from the stored text before the sale is sent. Records read back damaged go through
 * keepForReview, which holds them until they are released or found in the cloud.
 */
#include "app/offline/sale_outbox.h"

#include "app/model/map_reading.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"

namespace quorvel_app::offline {

namespace {

// One constant names the id in the queue file, the cloud document and the payload's sale record,
// so changing it affects all three.
const QString kSaleId = QStringLiteral("saleId");
const QString kOwnerId = QStringLiteral("ownerId");
const QString kBusinessId = QStringLiteral("businessId");
const QString kPayload = QStringLiteral("payload");
const QString kStatus = QStringLiteral("status");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kLastAttemptAt = QStringLiteral("lastAttemptAt");
const QString kLastError = QStringLiteral("lastError");
const QString kCashierId = QStringLiteral("cashierId");
const QString kKeptForReview = QStringLiteral("keptForReview");
const QString kReviewedAfterDamage = QStringLiteral("reviewedAfterDamage");

QString isoUtc(const rt::DateTime& value) { return rt::iso_date::format(value.toUtc()); }

}  // namespace

rt::Map LocalSaleSubmission::toMap() const {
    rt::Map map{
        {kSaleId, saleId},
        {kOwnerId, ownerId},
        {kBusinessId, businessId},
        {kPayload, payload},
        {kStatus, enumName(status)},
        {kCreatedAt, isoUtc(createdAt)},
        {kLastAttemptAt, lastAttemptAt ? rt::Value(isoUtc(*lastAttemptAt)) : rt::Value()},
        {kLastError, lastError},
    };
    if (keptForReview) map.insert(kKeptForReview, true);
    if (reviewedAfterDamage) map.insert(kReviewedAfterDamage, true);
    return map;
}

LocalSaleSubmission LocalSaleSubmission::fromMap(const rt::Map& map) {
    LocalSaleSubmission entry;
    entry.saleId = map_reading::text(map, kSaleId);
    entry.ownerId = map_reading::text(map, kOwnerId);
    entry.businessId = map_reading::text(map, kBusinessId);
    entry.payload = queue_decoding::mapOrEmpty(map, kPayload);
    entry.status = enumFromName<SaleSyncStatus>(map_reading::optionalText(map, kStatus).value_or(QString()));
    entry.createdAt = queue_decoding::optionalIsoDate(map, kCreatedAt).value_or(rt::DateTime::utc(0));
    entry.lastAttemptAt = queue_decoding::optionalIsoDate(map, kLastAttemptAt);
    entry.lastError = map_reading::optionalText(map, kLastError);
    // Only a stored true sets the flag; an absent key or any other value reads as false.
    entry.keptForReview = map.value(kKeptForReview) == rt::Value(true);
    entry.reviewedAfterDamage = map.value(kReviewedAfterDamage) == rt::Value(true);
    return entry;
}

// The bound user's id is appended after a dot, as in "sale-outbox-v1.u1". The bare prefix is the
// key when no user is bound, and a user's first load also looks there for entries to take over.
const QString& SaleQueue::keyPrefix() {
    static const QString prefix = QStringLiteral("sale-outbox-v1");
    return prefix;
}

const QString& SaleQueue::collection() {
    static const QString name = QStringLiteral("saleSubmissions");
    return name;
}

const QString& SaleQueue::idKey() { return kSaleId; }

const QString& SaleQueue::submitterKey() { return kCashierId; }

EntryTally tallyOf(const LocalSaleSubmission& entry) {
    EntryTally tally;
    tally.id = entry.saleId.trimmed();
    tally.businessId = entry.businessId;
    tally.kept = entry.keptForReview;
    // Pending and submitted both count as waiting; a confirmed sale keeps the tally's default
    // state.
    if (entry.status == SaleSyncStatus::needsReview)
        tally.state = EntryTally::State::refused;
    else if (entry.status != SaleSyncStatus::confirmed)
        tally.state = EntryTally::State::waiting;
    return tally;
}

bool sameContent(const LocalSaleSubmission& a, const LocalSaleSubmission& b) {
    return a.createdAt == b.createdAt && a.ownerId == b.ownerId && a.businessId == b.businessId &&
           a.payload == b.payload;
}

bool SaleQueue::belongsTo(const Entry& entry, const std::optional<QString>& userId) {
    if (!userId) return true;
    // Needs the whole payload: a sale with ownerId "o1" and cashierId "c7" belongs to "c7", but
    // once shrunk it would match "o1".
    const QString* cashier = entry.payload.value(kCashierId).ifText();
    return (cashier ? *cashier : entry.ownerId) == *userId;
}

rt::Map SaleQueue::storedForm(const rt::Map& entryMap) { return queue_decoding::withDatesAsText(entryMap).asMap(); }

QByteArray SaleQueue::encodeEntry(const rt::Map& entryMap) { return rt::json::encode(storedForm(entryMap)); }

// Only the payload is restored; status, error and flags stay as the held entry has them.
void SaleQueue::expand(Entry& entry, const rt::Map& stored) { entry.payload = queue_decoding::mapOrEmpty(stored, kPayload); }

void SaleQueue::keepForReview(Entry& entry) {
    // The sale's id is written three times in its record; where a damaged
    // byte made one copy differ, the two that agree are the id.
    const QString* documentId = entry.payload.value(QStringLiteral("saleDocumentId")).ifText();
    const rt::Map* sale = entry.payload.value(QStringLiteral("sale")).ifMap();
    const QString* recordId = sale ? sale->value(kSaleId).ifText() : nullptr;
    // With saleId "s1x" and both payload copies "s1", the id becomes "s1". If the payload copies
    // differ or one is missing, saleId stays, which is also right when it agrees with one of them.
    if (documentId && recordId && *documentId == *recordId) entry.saleId = *documentId;
    entry.status = SaleSyncStatus::needsReview;
    entry.lastError = keptText(reviewName(entry));
    entry.keptForReview = true;
}

QString SaleQueue::keptText(const QString& receipt) {
    return QStringLiteral("Its record in the queue file was damaged. Check it against %1, then send it.")
        .arg(receipt.isEmpty() ? QStringLiteral("its receipt") : QStringLiteral("receipt ") + receipt);
}

// A missing level at any step gives an empty name, as does a blank reference after trimming;
// keptText then says "its receipt".
QString SaleQueue::reviewName(const Entry& entry) {
    const rt::Map* sale = entry.payload.value(QStringLiteral("sale")).ifMap();
    const rt::Map* receipt = sale ? sale->value(QStringLiteral("receipt")).ifMap() : nullptr;
    const QString* reference = receipt ? receipt->value(QStringLiteral("reference")).ifText() : nullptr;
    return reference ? reference->trimmed() : QString();
}

// Called after the payload is copied into data, so the ids come from the entry itself, and saleId
// matches the id the document is written under.
void SaleQueue::addDocumentFields(const Entry& entry, cloud_client::WriteData& data) {
    data.insert(kSaleId, entry.saleId);
    data.insert(kOwnerId, entry.ownerId);
    data.insert(kBusinessId, entry.businessId);
}

}  // namespace quorvel_app::offline
