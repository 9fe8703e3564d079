#pragma once

#include "app/model/enumerations.h"
#include "app/offline/submission_outbox.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QString>

#include <optional>

namespace quorvel_app::offline {

// One completed sale waiting in the sale queue for the cloud.
struct LocalSaleSubmission {
    QString saleId{};      // the internal sale id; the entry's key
    QString ownerId{};     // the business owner's user id
    QString businessId{};
    rt::Map payload{};     // the sale submission as checkout built it
    SaleSyncStatus status = SaleSyncStatus::pending;
    rt::DateTime createdAt = rt::DateTime::utc(0);  // when the sale was made
    std::optional<rt::DateTime> lastAttemptAt{};    // the last synchronize that looked at it
    std::optional<QString> lastError{};
    // Read back from a damaged record of the queue file: not sent until the
    // cashier has checked it (sendKept), unless the cloud has it already.
    bool keptForReview = false;
    // Once kept for review and sent since: before it is written, the cloud
    // is asked for a sale of the same content under another id (its own may
    // be the damaged part), which then stands for it.
    bool reviewedAfterDamage = false;

    // Keys "saleId", "ownerId", "businessId", "payload", "status",
    // "createdAt" and "lastAttemptAt" (ISO-8601 UTC text or null), "lastError",
    // and "keptForReview" and "reviewedAfterDamage" (true) only where set.
    rt::Map toMap() const;
    // Missing keys take the defaults; an unknown status reads as pending; a
    // value of the wrong kind fails with rt::TypeError.
    static LocalSaleSubmission fromMap(const rt::Map& map);

    friend bool operator==(const LocalSaleSubmission&, const LocalSaleSubmission&) = default;
};

// Waiting while pending or submitted, refused while it needs review; the id
// is the trimmed sale id.
EntryTally tallyOf(const LocalSaleSubmission& entry);
// Whether two entries queue the same sale, whatever their ids and states:
// owner, business, payload and creation time.
bool sameContent(const LocalSaleSubmission& a, const LocalSaleSubmission& b);

// The sale queue's side of the shared submission queue.
struct SaleQueue {
    using Entry = LocalSaleSubmission;
    using Status = SaleSyncStatus;

    static const QString& keyPrefix();   // "sale-outbox-v1"
    static const QString& collection();  // "saleSubmissions"
    static const QString& idKey();       // "saleId"
    static const QString& submitterKey();  // "cashierId"
    static const QString& id(const Entry& entry) { return entry.saleId; }
    // Without a bound user every entry belongs; otherwise the payload's text
    // "cashierId" (else the ownerId) must be the user.
    static bool belongsTo(const Entry& entry, const std::optional<QString>& userId);
    // The entry's map as the file gives it back: date-times anywhere, the
    // payload included, as ISO-8601 UTC text.
    static rt::Map storedForm(const rt::Map& entryMap);
    // The JSON text of one entry in the file's list: its stored form.
    static QByteArray encodeEntry(const rt::Map& entryMap);
    static void addDocumentFields(const Entry& entry, cloud_client::WriteData& data);
    // A sale waits for nothing.
    static std::optional<submission_outbox::DocumentDependency> dependency(const Entry&) { return std::nullopt; }
    static QString waitingText(const submission_outbox::DocumentDependency&) { return {}; }
    static void markAttempted(Entry& entry, const rt::DateTime& now) { entry.lastAttemptAt = now; }
    // An entry read back from a damaged record: needs review, not sent on its
    // own; its lastError names the receipt to check it against.
    static void keepForReview(Entry& entry);
    // That lastError, naming the receipt (`receipt`, else "its receipt").
    static QString keptText(const QString& receipt);
    // What the cashier knows a sale by: the reference of its receipt, as
    // Sales History shows it; empty when the payload holds none.
    static QString reviewName(const Entry& entry);
    static constexpr bool kNeedsReviewIsChange = false;
    // Held, a sale keeps its payload only in its text: a long day offline
    // would otherwise hold every sale decoded, several times its size in the file.
    static void shrink(Entry& entry) { entry.payload = {}; }
    static void expand(Entry& entry, const rt::Map& stored);
};

extern template class submission_outbox::SubmissionOutbox<SaleQueue>;

// The durable queue through which every completed sale reaches the cloud.
// synchronize() is true when at least one sale became confirmed in that call.
class SaleOutbox : public submission_outbox::SubmissionOutbox<SaleQueue> {
public:
    using SubmissionOutbox::SubmissionOutbox;
};

}  // namespace quorvel_app::offline
