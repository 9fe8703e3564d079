#pragma once

// A sale submission ("businesses/<id>/saleSubmissions/<sale id>", status
// "pending") becomes, in one transaction: the sale document, the sold
// products' stock and cost layers, one inventory movement and one audit entry
// per product, the business date's daily summary and the lifetime summary,
// and the submission's status "confirmed". The sale is named by its
// submission's id. A product that no longer exists gives "needsReview" with
// the reason; a submission that cannot be read, or that is not a sale a till
// makes (submission_checks.h), gives "failed" with the reason. A sale whose
// document already exists is never applied again: its submission is
// confirmed without touching stock or summaries.

#include "platform/cloud_processing/processing_context.h"

namespace cloud_processing {

Outcome processSaleSubmission(const ProcessingContext& context, const cloud_sdk::DocumentReference& submission);

}  // namespace cloud_processing
