/*
 * Turns what an order dialog holds as text into PurchaseOrder values, and stores them in the open
 * workspace. Data runs from a form through the read helpers into composeNewOrder or
 * composeEditedOrder, which return either a finished order or one problem to show, and from there
 * into saveOrder. editFormFor goes the other way and fills a form from a stored order. Composing
 * leaves the business unchanged and does not check who the dialog belongs to; saveOrder makes that
 * check before it edits.
 */
#include "app/backoffice/purchase_orders.h"

#include "app/model/amount_parser.h"
#include "app/model/notifier.h"
#include "app/model/record_ids.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/iso_date.h"

#include <cmath>

namespace quorvel_app::backoffice {

namespace purchase_rules {

// Both flags are gathered over all lines before a status is chosen, because a full line and an
// untouched one together mean partiallyReceived: 5 of 5 and 0 of 3 set both. An empty list gives
// ordered.
PurchaseOrderStatus statusOf(const QList<POLine>& lines) {
    bool received = false, lacking = false;
    for (const POLine& line : lines) {
        received = received || line.receivedQuantity > 0;
        lacking = lacking || line.remaining() > 0;
    }
    if (!received) return PurchaseOrderStatus::ordered;
    return lacking ? PurchaseOrderStatus::partiallyReceived : PurchaseOrderStatus::received;
}

QString queueLineText(const PurchaseOrder& order, const POLine& line, const QString& unitPrice) {
    QString text = QStringLiteral("%1 x%2").arg(line.productName).arg(line.quantity);
    if (line.receivedQuantity >= 1) {
        const qint64 shop = order.receivedAt(line.productCode, PurchaseReceivingLocation::shop);
        const qint64 warehouse = order.receivedAt(line.productCode, PurchaseReceivingLocation::warehouse);
        text += QStringLiteral(" | Shop %1 | Warehouse %2").arg(shop).arg(warehouse);
        // With 10 received, 4 in shop receipts and 3 in warehouse receipts, 3 are left as earlier
        // receipts. A difference of 0 or less adds no text.
        if (const qint64 earlier = line.receivedQuantity - shop - warehouse; earlier >= 1)
            text += QStringLiteral(" | Earlier receipts %1").arg(earlier);
    }
    return text + QStringLiteral(" @ ") + unitPrice;
}

QString priceText(double price) {
    QString text = QString::number(price, 'g', QLocale::FloatingPointShortest);
    // 12 is written "12" and becomes "12.0"; 2.5 has its point already, and an exponent form must
    // stay as it is, since ".0" after the exponent would no longer read as a number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

// Empty text, "2.5" and numbers beyond 64 bits give none. Zero and negative numbers do pass, so
// callers compare the result with their own minimum.
std::optional<qint64> readQuantity(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<double> readPrice(const QString& text) {
    const std::optional<double> price = amount_parser::parseAmount(text.trimmed());
    // The finite test is needed besides the comparison: NaN <= 0 is false, so NaN would otherwise
    // pass as a price.
    if (!price || !std::isfinite(*price) || *price <= 0) return std::nullopt;
    return price;
}

// Empty and unreadable text both give none. A caller that must tell them apart tests the text for
// emptiness itself, as composeEditedOrder does.
std::optional<rt::DateTime> readDueDate(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return rt::iso_date::tryParse(trimmed);
}

QString dueDateText(const std::optional<rt::DateTime>& dueDate) {
    if (!dueDate) return {};
    // Converted to local time before the date is taken, as the calendar day can differ: 22:00 UTC
    // is already the next day at UTC+2.
    return dueDate->toLocal().date().toString(Qt::ISODate);
}

std::optional<qsizetype> findProductForPurchaseLine(const BusinessWorkspace& business, const POLine& line) {
    if (!line.productCode.trimmed().isEmpty()) {
        const qsizetype at = business.indexOfProductWithCode(line.productCode);
        // A code that finds nothing ends the search. Falling back to the name could book stock on
        // a different product that happens to share it.
        return at >= 0 ? std::optional<qsizetype>(at) : std::nullopt;
    }
    const QList<Product>& products = business.products;
    const QString name = line.productName.trimmed().toLower();
    // The first match in catalogue order wins when several products share a name.
    for (qsizetype i = 0; i < products.size(); ++i)
        if (products[i].name.trimmed().toLower() == name) return i;
    return std::nullopt;
}

bool matchesCreateSearch(const Product& product, const QString& search) {
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty()) return true;
    // The fields are joined by spaces, so a search may run across neighbours: "tea t1" finds the
    // product named Tea with the code T1.
    const QString haystack = QStringList{product.name, product.productCode, product.category, product.description,
                                         product.tags.join(QLatin1Char(' '))}
                                 .join(QLatin1Char(' '))
                                 .toLower();
    return haystack.contains(needle);
}

}  // namespace purchase_rules

using namespace purchase_rules;
using namespace purchase_labels;

namespace {

const QString kTotalTooLarge = QStringLiteral("The order total is too large to record.");

}  // namespace

PurchaseOrders::PurchaseOrders(const OperationServices& services) : _s(services) {}

DialogOwner PurchaseOrders::currentOwner() {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    return {business ? business->id : QString(), _s.session.signedInUserId()};
}

std::optional<OrderProblem> PurchaseOrders::ownerProblem(const DialogOwner& owner) {
    // The test for an active business is not covered by the comparison: with none open,
    // currentOwner has an empty id and could equal an owner made in that same state.
    if (!_s.workspaces.activeBusiness() || currentOwner() != owner) return OrderProblem{kOtherBusiness, 4000};
    return std::nullopt;
}

// Lenient where composeNewOrder is strict, so that it can follow the typing: 3 at 2.5 plus 2 at an
// unreadable price shows 7.5, while saving that form is refused.
double PurchaseOrders::createTotal(const CreateOrderForm& form) {
    double total = 0.0;
    for (const CreateOrderRow& row : form.rows) {
        const qint64 quantity = readQuantity(row.quantityText).value_or(0);
        if (quantity <= 0) continue;
        total += static_cast<double>(quantity) * amount_parser::parseAmount(row.priceText.trimmed()).value_or(0.0);
    }
    return total;
}

std::variant<PurchaseOrder, OrderProblem> PurchaseOrders::composeNewOrder(CreateOrderForm& form) {
    QList<POLine> lines;
    std::optional<QString> badPrice;
    for (const CreateOrderRow& row : form.rows) {
        const qint64 quantity = readQuantity(row.quantityText).value_or(0);
        // A row without a positive quantity is not part of the order, so its price is not checked
        // either.
        if (quantity <= 0) continue;
        const std::optional<double> price = readPrice(row.priceText);
        if (!price) {
            if (!badPrice) badPrice = row.product.name;
            continue;
        }
        lines.append(POLine{row.product.productCode, row.product.name, *price, quantity, 0});
    }
    // Comes before the empty check, since rows with a bad price were not added to the lines. In
    // the other order a single row with a bad price would be told to enter a quantity.
    if (badPrice) return OrderProblem{QStringLiteral("Enter a valid purchase price for %1.").arg(*badPrice)};
    if (lines.isEmpty()) return OrderProblem{kEnterQuantity, 4000};
    // Each price is finite, but price times quantity or the sum can still overflow to infinity.
    if (!std::isfinite(PurchaseOrder::linesTotal(lines))) return OrderProblem{kTotalTooLarge};
    // Reached only when the rows are valid. saveOrder finds the order by this id, so it must not
    // change between attempts.
    if (!form.orderId) form.orderId = record_ids::stamped(u"po-", _s.clock.nowUtc().millisecondsSinceEpoch());
    const std::optional<rt::DateTime> due =
        form.paymentType == PurchasePaymentType::credit ? readDueDate(form.dueDateText) : std::nullopt;
    return PurchaseOrder(*form.orderId, form.supplierId, lines, form.paymentType, _s.clock.now(), due,
                         PurchaseOrderStatus::ordered);
}

std::variant<PurchaseOrder, OrderProblem> PurchaseOrders::composeEditedOrder(const EditOrderForm& form) {
    if (form.rows.isEmpty()) return OrderProblem{kAddProduct, 4000};
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    const PurchaseOrder* current = nullptr;
    if (business) {
        for (const PurchaseOrder& order : business->purchaseOrders) {
            if (order.id == form.orderId) {
                current = &order;
                break;
            }
        }
    }
    if (!current) return OrderProblem{kOrderGone, 4000};
    // These pointers, like `current`, point into the workspace's own order. They hold because
    // nothing here edits the workspace or suspends.
    QHash<QString, const POLine*> currentLines;
    for (const POLine& line : current->lines) currentLines.insert(line.productCode, &line);

    QList<POLine> lines;
    QSet<QString> kept;
    for (const EditOrderRow& row : form.rows) {
        const POLine* before = currentLines.value(row.productCode, nullptr);
        const qint64 received = before ? before->receivedQuantity : 0;
        // At least 1 for an untouched line; with 4 already received the order cannot go below 4.
        const qint64 minimum = std::max<qint64>(1, received);
        const std::optional<qint64> quantity = readQuantity(row.quantityText);
        if (!quantity || *quantity < minimum)
            return OrderProblem{QStringLiteral("%1 must have an ordered quantity of at least %2.")
                                    .arg(row.productName)
                                    .arg(minimum)};
        const std::optional<double> price = readPrice(row.priceText);
        if (!price) return OrderProblem{QStringLiteral("Enter a valid unit price for %1.").arg(row.productName)};
        // A received line keeps the price it was received at.
        const double unitPrice = received > 0 ? before->unitPrice : *price;
        lines.append(POLine{row.productCode, row.productName, unitPrice, *quantity, received});
        kept.insert(row.productCode);
    }
    // A line that received stock while the dialog was open cannot be dropped.
    for (const POLine& line : current->lines) {
        if (line.receivedQuantity > 0 && !kept.contains(line.productCode))
            return OrderProblem{QStringLiteral("%1 must have an ordered quantity of at least %2.")
                                    .arg(line.productName)
                                    .arg(line.receivedQuantity)};
    }
    if (!std::isfinite(PurchaseOrder::linesTotal(lines))) return OrderProblem{kTotalTooLarge};
    std::optional<rt::DateTime> due;
    // A credit order may go without a due date, but text that cannot be read is refused rather
    // than dropped.
    if (form.paymentType == PurchasePaymentType::credit && !form.dueDateText.trimmed().isEmpty()) {
        due = readDueDate(form.dueDateText);
        if (!due) return OrderProblem{kEnterDueDate, 4000};
    }
    // Id, creation time and receipts come from the stored order, not the form. The status is
    // worked out again because quantities may have changed: raising a fully received line from 5
    // to 8 makes the order partiallyReceived.
    return PurchaseOrder(current->id, form.supplierId, lines, form.paymentType, current->created, due, statusOf(lines),
                         current->receipts);
}

QCoro::Task<bool> PurchaseOrders::saveOrder(PurchaseOrder order, DialogOwner owner) {
    if (const auto problem = ownerProblem(owner)) {
        _s.notifier.showMessage(problem->message, quorvel_app::shownFor(problem->durationMs));
        co_return false;
    }
    // The workspace is changed before the save is awaited, and a failed save does not take the
    // order out again. A retry with the same id then replaces it.
    _s.workspaces.edit(owner.businessId, RecordKind::purchaseOrders, [&](BusinessWorkspace& b) {
        auto existing = std::find_if(b.purchaseOrders.begin(), b.purchaseOrders.end(),
                                     [&](const PurchaseOrder& o) { return o.id == order.id; });
        if (existing != b.purchaseOrders.end()) {
            *existing = order;
        } else {
            b.purchaseOrders.prepend(order);
        }
    });
    auto saving = _s.persistence.persistBusinessChildOrNotify(owner.businessId, QStringLiteral("purchaseOrders"),
                                                              order.toMap(), false);
    co_return co_await std::move(saving);
}

// The rows carry no received quantities; composeEditedOrder takes those from the business when the
// form is saved.
EditOrderForm PurchaseOrders::editFormFor(const PurchaseOrder& order) {
    EditOrderForm form;
    form.orderId = order.id;
    form.supplierId = order.supplierId;
    form.paymentType = order.paymentType;
    form.dueDateText = dueDateText(order.dueDate);
    for (const POLine& line : order.lines)
        form.rows.append({line.productCode, line.productName, QString::number(line.quantity), priceText(line.unitPrice)});
    return form;
}

}  // namespace quorvel_app::backoffice
