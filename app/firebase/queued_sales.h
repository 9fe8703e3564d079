#pragma once

// The sales of the sale queue that the workspace a start installs does not
// show. A checkout writes its sale to the queue before anything else, so a
// program that ends (killed, or a power cut) after that write and before its
// workspace save leaves a sale the queue will send but no saved workspace
// holds; and the cloud's copy of a business counts no sale it has not
// processed. Both are put right here, from what the queue entry carries.

#include "app/model/business_workspace.h"
#include "app/offline/sale_outbox.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

namespace quorvel_app::firebase::queued_sales {

// A sale put back, with what the cloud's processing will write for it: the
// repository takes these as written (FirestoreBusinessRepository::registerPendingCheckout).
struct Restored {
    QString businessId;
    rt::List auditEntries;  // the sale's stock movements
    rt::List products;      // the records of its products, as they stand now
    rt::Map sale;
};

// Whether the cloud has yet to count the entry's sale: waiting (pending or
// submitted), or kept for review after damage. A sale the cloud refused is
// left as the cloud has it.
bool isUnsent(const offline::LocalSaleSubmission& entry);
// Whether the cloud refused the entry's sale: it is held for review.
bool isRefused(const offline::LocalSaleSubmission& entry);

// Puts into `business` each unsent queued sale of it that it does not list:
// the sale at its place by time, its products' shop stock and cost layers
// reduced as its checkout reduced them, its stock movements at the head of
// the audit log. Each change is noted for the workspace's save. A sale kept
// for review after its queue record was damaged is never put in from that
// record (its texts may be what the damage changed): the sale sync issues
// show it.
QList<Restored> restoreMissing(BusinessWorkspace& business, const QList<offline::LocalSaleSubmission>& queued);

// The same for the cloud's copy of a business about to replace `local` (the
// copy shown now; null when none is): the products that unsent sales name
// keep the record `local` shows (it counts those sales, the cloud's does not
// yet), and a sale neither lists is put in; a product `local` does not show
// is reduced by the sales that name it. A sale kept for review goes in as
// `local` shows it, with the movements `local` shows for it (never from its
// damaged record), or not at all. A sale the cloud refused is put in when neither lists it, without its
// stock or its history. What was carried over, for the repository.
QList<Restored> carryUnsent(BusinessWorkspace& cloud, const BusinessWorkspace* local,
                            const QList<offline::LocalSaleSubmission>& queued);

}  // namespace quorvel_app::firebase::queued_sales
