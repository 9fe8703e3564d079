#pragma once

// What a receipt does to the record it receives against, as the cloud holds
// that record: a purchase order's delivery ("purchaseReceive") and a
// transfer's receipt ("transferReceive"). Each line may take at most what is
// still outstanding of it, whichever till sent the receipt and whatever copy
// of the record that till held; a receipt that asks for more is refused
// whole, and nothing of it reaches the record or the stock.

#include "platform/cloud_processing/processing_values.h"

#include <QString>

namespace cloud_processing::receipts {

struct Receipt {
    QString refusal;       // why the record cannot take it; empty when it can
    MapFieldValue update;  // merged into the record; may be empty, also when refused
};

// The delivery of the command `data` against `order`: each product may bring
// at most what the order has outstanding of it. Taken, the update adds the
// receipt (with the operator's name and the time the till sent), the lines'
// received quantities and the status a till gives; refused, the order's lines
// only catch up with its receipts.
Receipt deliver(const MapFieldValue& order, const MapFieldValue& data, const QString& user, const rt::Timestamp& at);

// Where the stock of a transfer receipt's changes lands, in units.
struct Landing {
    std::int64_t shop = 0;
    std::int64_t warehouse = 0;
};

// The receipt of the command `data` ("operation.received": units by product
// code) against the transfer `transfer` (document `transferId`): each code
// names a line of the transfer and brings at most what is still in transit of
// it, and the stock lands at the transfer's destination. Taken, the update
// sets the lines' received quantities, the status and the time the till sent.
Receipt receiveTransfer(const MapFieldValue& transfer, const QString& transferId, const MapFieldValue& data,
                        const Landing& landing);

}  // namespace cloud_processing::receipts
