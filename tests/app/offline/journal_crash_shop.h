#pragma once

#include "app/model/business_workspace.h"

// The shop of the journal crash test: sale number i sells one of product
// i % kJournalCrashProducts, whose stock starts at kJournalCrashStock.
inline constexpr int kJournalCrashProducts = 40;
inline constexpr qint64 kJournalCrashStock = 100'000;

// `descriptionLength`: the size of each product's record, about; long ones
// make the journal pass its limit every few sales.
inline quorvel_app::BusinessWorkspace journalCrashShop(qsizetype descriptionLength = 400) {
    quorvel_app::BusinessWorkspace shop{.id = QStringLiteral("crash-shop"), .name = QStringLiteral("Crash shop")};
    for (int i = 0; i < kJournalCrashProducts; ++i)
        shop.products.append(quorvel_app::Product{.name = QStringLiteral("Product %1").arg(i),
                                     .productCode = QStringLiteral("C-%1").arg(i),
                                     .description = QString(descriptionLength, QLatin1Char('x')),
                                     .stockQuantity = kJournalCrashStock});
    return shop;
}

// Sale number `sequence`, as the checkout records it.
inline void journalCrashSale(quorvel_app::BusinessWorkspace& shop, qint64 sequence) {
    const qsizetype product = qsizetype(sequence % kJournalCrashProducts);
    shop.products[product].stockQuantity -= 1;
    shop.changes().products.noteReplaced(product, shop.products.size());
    shop.auditLog.prepend(quorvel_app::InventoryAuditEntry{.productCode = shop.products[product].productCode, .delta = -1});
    shop.changes().auditLog.notePrepended();
    shop.recentSales.prepend(quorvel_app::SaleRecord{.saleId = QStringLiteral("S-%1").arg(sequence)});
    shop.changes().sales.notePrepended();
}
