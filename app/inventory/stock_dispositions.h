#pragma once

// Stock written off as damaged or withdrawn for another use (a stock
// disposition): the record, an adjustment audit entry and a
// "stockDisposition" inventory command. Dispositions consume no cost layers.

#include "app/state/shared_services.h"
#include "app/inventory/inventory_commands.h"
#include "app/inventory/stock_operations.h"
#include "app/model/notifier.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <variant>

namespace quorvel_app::inventory {

namespace stock_dispositions {

// "Damaged stock", "Owner personal use", ... "Other withdrawal".
QString typeLabel(StockDispositionType type);
// The types a withdrawal offers: every type but damaged, in declaration order.
QList<StockDispositionType> withdrawalTypes();

// "<n> available in <location label in lower case>".
QString availabilityLine(qint64 available, StockLocation source);
// Purchase price times the quantity text read as a whole number (0 when it is not one).
double estimatedCost(const Product& product, const QString& quantityText);

inline const QString kStockChanged = QStringLiteral("The available stock has changed.");
inline const QString kNothingAvailable = QStringLiteral("No stock is available at this location.");
inline const QString kSavedLocally = QStringLiteral("The disposition is saved locally and awaiting sync.");
inline const QString kNoDispositions = QStringLiteral("No stock dispositions recorded.");

}  // namespace stock_dispositions

// What the disposition dialog holds when its confirming button is pressed.
struct DispositionForm {
    StockLocation source = StockLocation::shop;
    StockDispositionType type = StockDispositionType::damaged;
    QString quantityText = QStringLiteral("1");
    QString recipientText{};  // withdrawal mode only
    QString notesText{};
};

class StockDispositions {
public:
    // The services and `commands` must outlive this object. Without
    // `random` the ids' suffixes come from a generator seeded from the clock.
    StockDispositions(const OperationServices& services, InventoryCommands& commands,
                      std::unique_ptr<rt::RandomSource> random = nullptr);
    StockDispositions(const StockDispositions&) = delete;
    StockDispositions& operator=(const StockDispositions&) = delete;

    // The record the dialog closes with, or the error it shows instead.
    std::variant<StockDispositionRecord, QString> buildRecord(const Product& product, const DispositionForm& form);

    // Checks the quantity against the product's stock now, takes it from the
    // source, lists the record first and queues the command.
    QCoro::Task<> saveStockDisposition(StockDispositionRecord record);

private:
    OperationServices _s;
    InventoryCommands& _commands;
    std::unique_ptr<rt::RandomSource> _random;
};

}  // namespace quorvel_app::inventory
