#pragma once

#include "app/model/business_workspace.h"
#include "app/offline/sale_outbox.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <optional>

// An entry kept for review after its queue record was damaged, held against
// what this device holds of it: what the cashier is shown before it is sent,
// and the copy that is sent in its place where the device has a whole one.
namespace quorvel_app::offline::kept_review {

// One value where a kept entry and this device's copy differ.
struct Difference {
    QString what;  // where: "sale › title", "productChanges 1 › quantityDelta"
    QString kept;  // as the damaged record reads; "(none)" where it holds nothing there
    QString own;   // as this device holds it; "(none)" likewise

    friend bool operator==(const Difference&, const Difference&) = default;
};

// The values where two entry maps differ, leaf by leaf in their stored
// form, in the order of `kept`, then what only `own` holds. A key or list
// element one side lacks is one difference, its value written whole. The
// queue's bookkeeping (status, attempts, errors, review flags) is left out,
// and so is the "payload" level of a path.
QList<Difference> differences(const rt::Map& kept, const rt::Map& own);

// A kept sale held against this device's own record of it.
struct SaleReview {
    // The sale's record as this device shows it (by the entry's sale id,
    // else by its receipt reference); none when it shows no such sale.
    std::optional<SaleRecord> record;
    // The entry as this device would queue the sale again: its record as at
    // checkout (without later returns and payments), its product changes
    // from that record and the business's products, its stock movements
    // from the business's audit log, the rest from the signed-in user. None
    // where the device lacks any of it.
    std::optional<LocalSaleSubmission> own;
    // Where the kept entry differs from `own`; empty without it.
    QList<Difference> differences;
};

// `userId` and `ownerId` are those of the signed-in user, whose queue holds
// the entry: the cashier and the owner every sale of theirs is queued for.
SaleReview reviewSale(const LocalSaleSubmission& kept, const QList<BusinessWorkspace>& businesses,
                      const QString& userId, const QString& ownerId);

}  // namespace quorvel_app::offline::kept_review
