#pragma once

// What a receipt does to the record it receives against, as the cloud holds
// that record: a purchase order's delivery ("purchaseReceive") and a
// transfer's receipt ("transferReceive"). Each line may take at most what is
// still outstanding of it, whichever till sent the receipt and whatever copy
// of the record that till held; a receipt that asks for more is refused
// whole, and nothing of it reaches the record or the stock.
//
// What an order holds received is the processing's alone: its receipts, each
// line's received quantity and its status. Tills write the lines they order
// (product, price, quantity) and nothing of what came; the processing works
// the rest out of the receipts it recorded itself, whenever a receipt comes
// and whenever a till changes the lines.

#include "platform/cloud_processing/processing_values.h"

#include <QString>

namespace cloud_processing::receipts {

// An order's key for the units it found received before it kept receipts:
// one entry per product, {"product": the line key, "quantity": units}. Set
// once, the first time the processing settles an order whose lines said more
// was received than its receipts brought; never changed after.
inline const QString kEarlierReceipts = QStringLiteral("earlierReceipts");

// The order's processing-owned fields as its receipts make them: each line's
// received quantity (what the receipts and the earlier units brought of its
// product, the lines of one product filling in order), the status ("ordered"
// while nothing is received, "partiallyReceived" while any line has less than
// it orders, else "received") and the earlier units. Only the fields that
// differ from what `order` holds; empty when it is settled.
MapFieldValue settle(const MapFieldValue& order);

struct Receipt {
    QString refusal;       // why the record cannot take it; empty when it can
    MapFieldValue update;  // merged into the record; may be empty, also when refused
};

// The delivery of the command `data` against `order` (document `orderId`):
// a receipt id the order does not hold yet, each product bringing at most
// what the order has outstanding of it. Taken, the update adds the receipt
// (with the operator's name and the time the till sent) and settles the
// order with it; refused, it only settles the order.
Receipt deliver(const MapFieldValue& order, const QString& orderId, const MapFieldValue& data, const QString& user,
                const rt::Timestamp& at);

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
