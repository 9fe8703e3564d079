#pragma once

// An inventory command ("businesses/<id>/inventoryCommands/<command id>",
// status "pending") is applied in one transaction, to the same effect as on
// the till that made it: each change moves its product's shop and warehouse
// stock, with an inventory movement per change, the command's audit entries,
// and the related record the command stands for (a purchase order's receipt,
// received quantities and status, a new transfer, a transfer's received
// quantities, a disposition record); then the status becomes "confirmed".
// Stock that comes in at a cost adds the till's cost layer; nothing else
// touches the layers, and a purchase receipt makes its unit cost the
// product's purchase price. Who and when come from the record the till sent
// with the command ("relatedDocument"), else from the command.
//
// A receipt names the record it receives against (a purchase order under
// "purchaseOrders", a transfer under "stockTransfers"), else it "failed"; its
// stock changes bring exactly the whole units its lines list, product by
// product, into the place it names (submission_checks.h). It waits, still
// pending, until the cloud holds that record, and is refused whole
// ("needsReview" with the reason, receipts.h) when it brings more than the
// record, as the cloud holds it, has outstanding, or reuses a receipt id the
// order holds; a receipt of a transfer whose dispatch was refused is refused
// too. A dispatch makes its transfer once, from stock its source holds. A
// product that no longer exists gives "needsReview" with the reason; an
// unreadable command, or one that is not a command a terminal makes, gives
// "failed" with the reason.

#include "platform/cloud_processing/processing_context.h"

namespace cloud_processing {

Outcome processInventoryCommand(const ProcessingContext& context, const cloud_sdk::DocumentReference& command);

}  // namespace cloud_processing
