/*
 * Reads a purchase order, has receipts::settle work out the fields to change, and merges those in
 * the same transaction, leaving its other fields alone.
 */
#include "platform/cloud_processing/order_settling.h"

#include "platform/cloud_processing/receipts.h"

namespace cloud_processing {

Outcome settlePurchaseOrder(const ProcessingContext& context, const cloud_sdk::DocumentReference& order) {
    return runInTransaction(context, [&](cloud_sdk::Transaction& t, TransactionReader& reader) -> Outcome {
        const cloud_sdk::DocumentSnapshot current = reader.get(order);
        if (!current.exists()) return {};
        const MapFieldValue update = receipts::settle(current.data());
        // Empty when the order is settled already.
        if (!update.empty()) t.set(order, update, cloud_sdk::SetOptions::merge());
        return {};
    });
}

}  // namespace cloud_processing
