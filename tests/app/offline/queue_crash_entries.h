/*
 * Builds the queue entries from a bare id, and holds the user and id scheme that the writer
 * process and the test must share for the test to match what it reads back against what the writer
 * printed.
 */
#pragma once

#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"

#include <QString>

// The entries the queue crash test's writer enqueues: a few kilobytes each, so
// a kill often lands in the middle of writing the queue file.
namespace queue_crash_entries {

inline const QString kUser = QStringLiteral("crash-user");

// Rounds number from round * 1000, so ids do not repeat between them. After a kill in round 2 with
// three ids printed, the test counts E2003 as started too.
inline QString entryId(qint64 sequence) { return QStringLiteral("E%1").arg(sequence); }

inline rt::Map payload(const QString& id) {
    rt::List lines;
    // The 24 lines give the entry its bulk; unit prices run from 1.25 to 30.
    for (int i = 0; i < 24; ++i)
        lines.append(rt::Map{{"productCode", QStringLiteral("SKU-%1-%2").arg(id).arg(i)},
                             {"name", QStringLiteral("Item %1 of entry %2").arg(i).arg(id)},
                             {"quantity", i + 1},
                             {"unitPrice", 1.25 * (i + 1)}});
    return rt::Map{{"cashierId", kUser}, {"userId", kUser}, {"lines", lines}};
}

inline quorvel_app::offline::LocalSaleSubmission sale(const QString& id, const rt::DateTime& now) {
    return {.saleId = id, .ownerId = kUser, .businessId = "b1", .payload = payload(id), .createdAt = now};
}

inline quorvel_app::offline::LocalInventoryCommand command(const QString& id, const rt::DateTime& now) {
    return {.commandId = id, .businessId = "b1", .payload = payload(id), .createdAt = now};
}

inline quorvel_app::offline::PendingBusinessChildMutation change(const QString& id, const rt::DateTime& now) {
    return {.businessId = "b1", .field = "products", .childId = id, .value = payload(id), .createdAt = now};
}

}  // namespace queue_crash_entries
