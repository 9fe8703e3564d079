#pragma once

// A purchase order's received quantities and status follow its receipts and
// its lines whatever wrote the order last: whenever a till changes an order's
// lines (or writes it for the first time), the processing settles the
// order's own fields again from the receipts it keeps (receipts.h). Settling
// writes only what differs, so that settling a settled order writes nothing.

#include "platform/cloud_processing/processing_context.h"

namespace cloud_processing {

// The list of purchase orders under a business.
inline const QString kPurchaseOrders = QStringLiteral("purchaseOrders");

// Settles the order, in one transaction. Done, or Retry when the transaction failed.
Outcome settlePurchaseOrder(const ProcessingContext& context, const cloud_sdk::DocumentReference& order);

}  // namespace cloud_processing
