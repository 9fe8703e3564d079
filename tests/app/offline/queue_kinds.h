#pragma once

#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"

#include <QString>

#include <memory>

// The three durable queues side by side, for tests that hold for each of
// them: how to make one, an entry of a user, its id, and the id the queue
// holds it by. Every
// entry carries a note, a text a damaged byte can change without making the
// entry unreadable (and a long one makes a record of several pages).
namespace quorvel_app::offline::queue_kinds {

inline const rt::DateTime kQueuedAt = rt::DateTime::utc(1'741'338'902'123'000);
inline const QString kNote = QStringLiteral("note");

struct Sales {
    using Outbox = SaleOutbox;
    using Entry = LocalSaleSubmission;
    static std::unique_ptr<Outbox> make(rt::Clock& clock,
                                        FileWorkspaceStore store = workspace_store_native::openWorkspaceStore()) {
        return std::make_unique<Outbox>(clock, std::move(store));
    }
    static Entry entry(const QString& id, const QString& user, const QString& note = "abcdef") {
        return {.saleId = id, .ownerId = user, .businessId = "b1",
                .payload = rt::Map{{"cashierId", user}, {kNote, note}}, .createdAt = kQueuedAt};
    }
    static QString id(const Entry& entry) { return entry.saleId; }
    static QString queueId(const Entry& entry) { return entry.saleId; }
};

struct StockChanges {
    using Outbox = InventoryCommandOutbox;
    using Entry = LocalInventoryCommand;
    static std::unique_ptr<Outbox> make(rt::Clock& clock,
                                        FileWorkspaceStore store = workspace_store_native::openWorkspaceStore()) {
        return std::make_unique<Outbox>(clock, std::move(store));
    }
    static Entry entry(const QString& id, const QString& user, const QString& note = "abcdef") {
        return {.commandId = id, .businessId = "b1", .payload = rt::Map{{"userId", user}, {kNote, note}},
                .createdAt = kQueuedAt};
    }
    static QString id(const Entry& entry) { return entry.commandId; }
    static QString queueId(const Entry& entry) { return entry.commandId; }
};

struct RecordChanges {
    using Outbox = BusinessChildOutbox;
    using Entry = PendingBusinessChildMutation;
    static std::unique_ptr<Outbox> make(rt::Clock&,
                                        FileWorkspaceStore store = workspace_store_native::openWorkspaceStore()) {
        return std::make_unique<Outbox>(std::move(store));
    }
    static Entry entry(const QString& id, const QString&, const QString& note = "abcdef") {
        return {.businessId = "b1", .field = "expenses", .childId = id, .value = rt::Map{{"id", id}, {kNote, note}},
                .createdAt = kQueuedAt};
    }
    static QString id(const Entry& entry) { return entry.childId; }
    static QString queueId(const Entry& entry) { return entry.key(); }
};

}  // namespace quorvel_app::offline::queue_kinds
