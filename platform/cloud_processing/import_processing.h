#pragma once

// A catalogue import job ("businesses/<id>/catalogImports/<job id>", status
// "pending", its products in chunks "000", "001", … of at most 100 below
// "chunks"; large products make more, smaller chunks) is
// processed one chunk per transaction: the chunk's products are created, or
// updated without touching their stock, under the product ids it names; the
// job's "completedChunks", "importedCount" and "rejectedCount" follow, and
// the last chunk sets "status" to "completed". The importing user is the one
// who created the job document, not the "userId" written into it; a user who
// may not edit the business's products fails the job, as does a job whose
// chunks do not all arrive within the upload grace time.

#include "platform/cloud_processing/processing_context.h"

namespace cloud_processing {

// Processes the job's chunks that are there. Confirmed: the job is complete;
// Waiting: a chunk is still missing; Failed: the job was refused.
Outcome processImportJob(const ProcessingContext& context, const cloud_sdk::DocumentReference& job);

}  // namespace cloud_processing
