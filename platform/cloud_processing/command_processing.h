#pragma once

// An inventory command ("businesses/<id>/inventoryCommands/<command id>",
// status "pending") is applied in one transaction: each change moves its
// product's shop and warehouse stock (and cost layers), with an inventory
// movement per change, the command's audit entries, and the related record
// the command stands for (a purchase order's receipt and status, a new
// transfer, a transfer's received quantities, a disposition record); then the
// status becomes "confirmed". A purchase receipt waits, still pending, until
// its purchase order exists. A product that no longer exists gives
// "needsReview" with the reason; an unreadable command, or one that is not a
// command a terminal makes (submission_checks.h), gives "failed" with the reason.

#include "platform/cloud_processing/processing_context.h"

namespace cloud_processing {

Outcome processInventoryCommand(const ProcessingContext& context, const cloud_sdk::DocumentReference& command);

}  // namespace cloud_processing
