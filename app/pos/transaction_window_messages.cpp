/*
 * Carries the sale between the main window and the transaction window as JSON text, in both
 * directions. Towards the window, the sessions are written out as a map whose keys the snapshot
 * readers take back into plain structs. Towards the main window, one table of keys drives both the
 * writing and the reading of an action's fields. A parsed action is then applied to the active
 * session: it is first checked against the window's state and the sale it names, then its header
 * is taken over, then its own edit runs. Most outcomes end by pushing the sale again so the window
 * shows the result, and the returned follow-up tells the caller what is left to do.
 */
#include "app/pos/transaction_window_messages.h"

#include "app/model/map_reading.h"
#include "app/pos/sale_sessions.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"

#include <QHash>

#include <cmath>
#include <type_traits>
#include <variant>

namespace quorvel_app::pos {

namespace mr = map_reading;
namespace twp = transaction_window_protocol;

namespace {

// The names are read as Latin-1, so a key passed here must stay within that character set.
QString key(const char* name) { return QString::fromLatin1(name); }

bool readFlag(const rt::Map& map, const char* name, bool fallback) { return mr::flag(map, key(name), fallback); }

// Where mr::truncated gives no value, the result is 0, so callers get a usable integer in every
// case. The writer uses it for quantities and applySaleEdit uses it again on what it receives.
qint64 integerPart(double value) { return mr::truncated(value).value_or(0); }

}  // namespace

// --- snapshot readers ---

CashSalePopupTaxSnapshot CashSalePopupTaxSnapshot::fromMap(const rt::Map& map) {
    CashSalePopupTaxSnapshot out;
    // The default comes from the freshly made struct, so the fallback text is kept in one place,
    // the member initialiser in the header. The other readers here do the same for texts that have
    // a default.
    out.name = mr::text(map, key("name"), out.name);
    out.percentage = mr::amount(map, key("percentage"));
    out.amount = mr::amount(map, key("amount"));
    return out;
}

CashSalePopupCatalogItem CashSalePopupCatalogItem::fromMap(const rt::Map& map) {
    CashSalePopupCatalogItem out;
    out.name = mr::text(map, key("name"), out.name);
    out.code = mr::text(map, key("code"));
    out.barcode = mr::text(map, key("barcode"));
    out.category = mr::text(map, key("category"), out.category);
    out.unitPrice = mr::amount(map, key("unitPrice"));
    out.retailPrice = mr::amount(map, key("retailPrice"));
    // Read as optional, unlike the other prices, so that an item without a wholesale price stays
    // distinct from one priced at 0.
    out.wholesalePrice = mr::optionalAmount(map, key("wholesalePrice"));
    out.discountPercent = mr::amount(map, key("discountPercent"));
    out.discountAmount = mr::amount(map, key("discountAmount"));
    out.stockQuantity = mr::wholeNumber(map, key("stockQuantity"));
    return out;
}

CashSalePopupCustomerSnapshot CashSalePopupCustomerSnapshot::fromMap(const rt::Map& map) {
    CashSalePopupCustomerSnapshot out;
    out.id = mr::text(map, key("id"));
    out.name = mr::text(map, key("name"), out.name);
    out.phone = mr::text(map, key("phone"));
    out.email = mr::text(map, key("email"));
    return out;
}

CashSalePopupItemSnapshot CashSalePopupItemSnapshot::fromMap(const rt::Map& map) {
    CashSalePopupItemSnapshot out;
    out.lineId = mr::text(map, key("lineId"));
    // The pricing type travels as the enum's name, written with enumName in
    // buildCashSalePopupSnapshot. Renaming an enumerator's text therefore changes the message for
    // both windows.
    out.pricingType = enumFromName<PricingType>(mr::text(map, key("pricingType")));
    out.name = mr::text(map, key("name"), out.name);
    out.code = mr::text(map, key("code"));
    out.quantity = mr::wholeNumber(map, key("quantity"));
    out.unitPrice = mr::amount(map, key("unitPrice"));
    out.discountPercent = mr::amount(map, key("discountPercent"));
    out.discountAmount = mr::amount(map, key("discountAmount"));
    out.total = mr::amount(map, key("total"));
    return out;
}

// Reads the keys that buildCashSalePopupSnapshot writes. A key renamed on one side alone falls
// back to its default here without an error, while a key whose kind changes makes the whole
// snapshot fail, so both functions have to be changed together.
CashSalePopupSnapshot CashSalePopupSnapshot::fromMap(const rt::Map& map) {
    CashSalePopupSnapshot out;
    out.businessName = mr::text(map, key("businessName"), out.businessName);
    out.useLightTheme = readFlag(map, "useLightTheme", out.useLightTheme);
    out.currencyDisplay = mr::text(map, key("currencyDisplay"), out.currencyDisplay);
    out.customerName = mr::text(map, key("customerName"), out.customerName);
    out.customerCode = mr::text(map, key("customerCode"), out.customerCode);
    out.orderNumber = mr::text(map, key("orderNumber"));
    out.invoiceReference = mr::text(map, key("invoiceReference"));
    out.saleReference = mr::text(map, key("saleReference"));
    out.amountPaidText = mr::text(map, key("amountPaidText"));
    out.amountPaid = mr::amount(map, key("amountPaid"));
    out.autoPrintReceipt = readFlag(map, "autoPrintReceipt", false);
    out.paymentMethod = mr::text(map, key("paymentMethod"), out.paymentMethod);
    out.downPaymentMethod = mr::text(map, key("downPaymentMethod"), out.downPaymentMethod);
    out.mobileMoneyLabel = mr::text(map, key("mobileMoneyLabel"), out.mobileMoneyLabel);
    out.documentType = mr::text(map, key("documentType"), out.documentType);
    out.pricingType = enumFromName<PricingType>(mr::text(map, key("pricingType")));
    out.sectionName = mr::text(map, key("sectionName"), out.sectionName);
    out.cartItems = mr::wholeNumber(map, key("cartItems"));
    out.subtotal = mr::amount(map, key("subtotal"));
    out.tax = mr::amount(map, key("tax"));
    // Each entry of the list goes through the nested type's own fromMap.
    out.taxes = mr::records<CashSalePopupTaxSnapshot>(map, key("taxes"), &CashSalePopupTaxSnapshot::fromMap);
    out.total = mr::amount(map, key("total"));
    out.catalogueRevision = mr::wholeNumber(map, key("catalogueRevision"));
    out.customers =
        mr::records<CashSalePopupCustomerSnapshot>(map, key("customers"), &CashSalePopupCustomerSnapshot::fromMap);
    out.items = mr::records<CashSalePopupItemSnapshot>(map, key("items"), &CashSalePopupItemSnapshot::fromMap);
    // Checked for their kind only: the window does not use them.
    mr::text(map, key("saleDateLabel"));
    mr::amount(map, key("serviceCharge"));
    mr::amount(map, key("changeBalance"));
    mr::text(map, key("sectionLabel"));
    // The results of these reads are dropped on purpose. Removing the calls would make the reader
    // accept snapshots that it now rejects for a wrong kind.
    readFlag(map, "isVisible", false);
    mr::text(map, key("updatedAt"));
    out.saleSessionId = mr::text(map, key("saleSessionId"));
    // Three cases are told apart: an object is read as the completed sale, null leaves it as none,
    // and a value of another kind throws as the other keys do. The writer leaves the key out when
    // there is no completed sale to show.
    const rt::Value completed = map.value(key("completedSale"));
    if (const rt::Map* sale = completed.ifMap()) {
        out.completedSale = CompletedSale{.reference = mr::text(*sale, key("reference")),
                                          .total = mr::amount(*sale, key("total")),
                                          .amountPaid = mr::amount(*sale, key("amountPaid")),
                                          .change = mr::amount(*sale, key("change")),
                                          .credit = readFlag(*sale, "credit", false)};
    } else if (!completed.isNull()) {
        throw rt::TypeError(QStringLiteral("completedSale is not an object"));
    }
    return out;
}

std::optional<CashSalePopupSnapshot> CashSalePopupSnapshot::tryParse(const QString& text) {
    // Blank text is answered here, before the JSON reader is asked to make sense of it.
    if (text.trimmed().isEmpty()) return std::nullopt;
    return twp::readMessage(text, [](const rt::Map& map) { return std::optional(fromMap(map)); });
}

// --- action fields, one table for the writer and the reader ---

namespace {

using Fields = CashSalePopupActionFields;
// A number the window sends whole (a quantity); read as any number.
struct WholeNumber {
    // The wrapper gives quantities a type of their own. Without it the variant below would hold
    // the same member pointer type twice, and std::get_if by type could not tell a whole number
    // from an ordinary one.
    std::optional<double> Fields::*member;
};
using FieldMember = std::variant<std::optional<QString> Fields::*, std::optional<double> Fields::*, WholeNumber,
                                 std::optional<bool> Fields::*>;
// Ties a JSON key to the struct member it fills. The writer and the reader both walk the table of
// these, so a member added to CashSalePopupActionFields without an entry there is neither sent nor
// read.
struct FieldKey {
    const char* name;
    FieldMember member;
};

// In the order the window sends them.
const FieldKey kActionFields[] = {
    {"documentType", &Fields::documentType},
    {"customerName", &Fields::customerName},
    {"customerCode", &Fields::customerCode},
    {"orderNumber", &Fields::orderNumber},
    {"invoiceReference", &Fields::invoiceReference},
    {"saleReference", &Fields::saleReference},
    {"amountPaidText", &Fields::amountPaidText},
    {"amountPaid", &Fields::amountPaid},
    {"sectionName", &Fields::sectionName},
    {"sentAt", &Fields::sentAt},
    {"lineId", &Fields::lineId},
    {"productCode", &Fields::productCode},
    {"quantity", WholeNumber{&Fields::quantity}},
    {"unitPrice", &Fields::unitPrice},
    {"discountPercent", &Fields::discountPercent},
    {"discountAmount", &Fields::discountAmount},
    {"pricingType", &Fields::pricingType},
    {"paymentMethod", &Fields::paymentMethod},
    {"newCustomerName", &Fields::newCustomerName},
    {"newCustomerPhone", &Fields::newCustomerPhone},
    {"newCustomerEmail", &Fields::newCustomerEmail},
    {"newCustomerAddress", &Fields::newCustomerAddress},
    {"receiptReference", &Fields::receiptReference},
    {"amountPaidEdited", &Fields::amountPaidEdited},
    {"autoPrintReceipt", &Fields::autoPrintReceipt},
    {"downPaymentMethod", &Fields::downPaymentMethod},
    {"native", &Fields::native},
    {"saleSessionId", &Fields::saleSessionId},
};

// Accepts either numeric form, since a value may be held as an integer or as a double: an integer
// 5 gives 5.0 and a double 5.5 stays 5.5. Anything else gives none, which makes a number of the
// wrong kind read as missing.
std::optional<double> numberOf(const rt::Value& value) {
    if (const auto* i = value.ifInt()) return static_cast<double>(*i);
    if (const double* d = value.ifDouble()) return *d;
    return std::nullopt;
}

// Picks the member's kind from the variant and stores the value only when its kind agrees. Texts
// and flags of the wrong kind leave the member untouched, while numbers are assigned none; with
// the fresh fields that tryParse passes in, both end up as missing.
void readField(const rt::Value& value, Fields& fields, const FieldMember& member) {
    if (const auto* text = std::get_if<std::optional<QString> Fields::*>(&member)) {
        if (const QString* read = value.ifText()) fields.*(*text) = *read;
    } else if (const auto* number = std::get_if<std::optional<double> Fields::*>(&member)) {
        fields.*(*number) = numberOf(value);
    } else if (const auto* whole = std::get_if<WholeNumber>(&member)) {
        // The number is kept as it came, without cutting it to an integer. That happens in
        // applySaleEdit, where the quantity is used.
        fields.*(whole->member) = numberOf(value);
    } else if (const auto* flag = std::get_if<std::optional<bool> Fields::*>(&member)) {
        if (const bool* read = value.ifBool()) fields.*(*flag) = *read;
    }
}

// The reverse of readField: the member's value as it goes into the message, or none when the
// member is empty, which makes the writer skip the key.
std::optional<rt::Value> wireValue(const Fields& fields, const FieldMember& member) {
    return std::visit(
        [&](const auto& m) -> std::optional<rt::Value> {
            // The branch has to be settled at compile time, because a WholeNumber is not itself a
            // member pointer and `fields.*m` would not compile for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, WholeNumber>) {
                const std::optional<double>& value = fields.*(m.member);
                // Sent as an integer value, so a quantity held as 3.0 travels as 3.
                if (value) return rt::Value(integerPart(*value));
                return std::nullopt;
            } else {
                const auto& value = fields.*m;
                if (value) return rt::Value(*value);
                return std::nullopt;
            }
        },
        member);
}

}  // namespace

std::optional<CashSalePopupAction> CashSalePopupAction::tryParse(const QString& text) {
    return twp::readMessage(text, [](const rt::Map& map) -> std::optional<CashSalePopupAction> {
        CashSalePopupAction out;
        if (const QString* name = map.value(key("type")).ifText()) out.name = *name;
        // Without a type there is nothing to act on, so the whole message is dropped. A type that
        // is present but not known is kept, with `type` as none, so the handler can still take its
        // header and log its name.
        if (out.name.isEmpty()) return std::nullopt;
        out.type = enumTryFromName<twp::ActionType>(out.name);
        // Fields are read one by one and none of them can reject the action, in contrast to the
        // snapshot reader, where one wrong key fails everything.
        for (const FieldKey& field : kActionFields) readField(map.value(key(field.name)), out.fields, field.member);
        return out;
    });
}

// --- writers ---

namespace transaction_window_messages {

const QString kStaleActionMessage =
    QStringLiteral("The transaction window was showing another sale. Check the cart and try again.");

// Converts to local time before formatting, because the text carries no zone that would let the
// reader convert it.
QString messageTime(const rt::DateTime& now) { return rt::iso_date::format(now.toLocal()); }

// Collects the state from the sessions into one map. It is not a pure read: ensureLineId may give
// cart lines their ids, which is why the sessions are taken by non-const reference.
rt::Map buildCashSalePopupSnapshot(SaleSessions& sessions, const SnapshotInputs& inputs) {
    const BusinessWorkspace* business = sessions.activeBusiness();
    const CashSaleForm& form = sessions.form();
    // A session that has no pricing type of its own is shown as retail, which is also the reader's
    // default.
    const PricingType pricing = sessions.activeSaleSession().pricingType.value_or(PricingType::retail);

    rt::Map out;
    // With no active business the snapshot is still built, with an empty name here and an empty
    // customer list below.
    out.insert(key("businessName"), business ? business->name : QString());
    out.insert(key("useLightTheme"), inputs.useLightTheme);
    out.insert(key("currencyDisplay"), sessions.displayCurrency(inputs.settingsCurrency));
    out.insert(key("customerName"), form.customerName.trimmed());
    out.insert(key("customerCode"), form.customerCode.trimmed());
    out.insert(key("orderNumber"), form.orderNumber.trimmed());
    out.insert(key("invoiceReference"), form.invoiceReference.trimmed());
    out.insert(key("saleReference"), form.saleReference.trimmed());
    out.insert(key("amountPaidText"), form.amountPaidText.trimmed());
    out.insert(key("amountPaid"), sessions.cashSaleAmountPaid());
    out.insert(key("autoPrintReceipt"), sessions.autoPrintReceipt());
    // The payment method travels as its label, not as an enum name. When the cashier changes it,
    // setPaymentMethod turns the label back with paymentMethodFromLabel, so the two conversions
    // have to agree.
    out.insert(key("paymentMethod"), sessions.paymentMethodLabel(form.paymentMethod));
    out.insert(key("downPaymentMethod"), form.downPaymentMethod);
    out.insert(key("mobileMoneyLabel"), sessions.mobileMoneyLabel());
    out.insert(key("documentType"), form.documentType);
    out.insert(key("pricingType"), enumName(pricing));
    out.insert(key("sectionName"), enumName(form.section));
    out.insert(key("saleDateLabel"), SaleSessions::formatCashSaleDate(form.saleDate));
    out.insert(key("cartItems"), sessions.cartItems());
    out.insert(key("subtotal"), sessions.subtotal());
    out.insert(key("tax"), sessions.tax());
    rt::List taxes;
    for (const ConfiguredTax& tax : sessions.configuredTaxes()) {
        rt::Map entry;
        entry.insert(key("name"), tax.name);
        entry.insert(key("percentage"), tax.percentage);
        entry.insert(key("amount"), tax.amount);
        taxes.append(entry);
    }
    out.insert(key("taxes"), taxes);
    // A constant: the sale has no service charge here, but the reader still checks the kind of
    // this key.
    out.insert(key("serviceCharge"), 0.0);
    out.insert(key("total"), sessions.total());
    out.insert(key("changeBalance"), sessions.cashSaleChangeBalance());
    QString sectionLabel = enumName(form.section);
    // Turns a section named details into Details for display. This needs a non-empty name, since
    // the first character is accessed directly.
    sectionLabel[0] = sectionLabel[0].toUpper();
    out.insert(key("sectionLabel"), sectionLabel);
    out.insert(key("isVisible"), sessions.cashSaleWindowVisible());
    out.insert(key("updatedAt"), messageTime(sessions.clock().now()));
    // The window sends it back with every action, so an action meant for
    // another sale (after a business switch or a lost snapshot) is refused.
    out.insert(key("saleSessionId"), sessions.activeSaleSessionId());
    // The key is written only when there is a completed sale to show; its absence is what the
    // reader takes as none.
    if (const std::optional<CompletedSale> completed = sessions.completedSaleShown()) {
        rt::Map sale;
        sale.insert(key("reference"), completed->reference);
        sale.insert(key("total"), completed->total);
        sale.insert(key("amountPaid"), completed->amountPaid);
        sale.insert(key("change"), completed->change);
        sale.insert(key("credit"), completed->credit);
        out.insert(key("completedSale"), sale);
    }

    // The catalogue goes apart, once and then as changes (transaction_window_catalogue).
    out.insert(key("catalogueRevision"), inputs.catalogueRevision);
    rt::List customers;
    if (business) {
        for (const Customer& customer : business->customers) {
            rt::Map entry;
            entry.insert(key("id"), customer.id);
            entry.insert(key("name"), customer.name);
            entry.insert(key("phone"), customer.phone);
            entry.insert(key("email"), customer.email);
            customers.append(entry);
        }
    }
    out.insert(key("customers"), customers);
    rt::List items;
    for (const CartLine& line : sessions.cart()) {
        rt::Map entry;
        // Every line sent has to carry an id, because findLine looks lines up by it. Two lines of
        // the same product could not be told apart by the product code alone.
        entry.insert(key("lineId"), sessions.ensureLineId(line));
        entry.insert(key("pricingType"), enumName(line.pricingType));
        entry.insert(key("name"), line.product.name);
        entry.insert(key("code"), line.product.productCode);
        entry.insert(key("quantity"), line.quantity);
        entry.insert(key("unitPrice"), line.unitPrice);
        entry.insert(key("discountPercent"), line.discountPercent);
        entry.insert(key("discountAmount"), line.discountAmount);
        entry.insert(key("total"), sessions.lineTotal(line));
        items.append(entry);
    }
    out.insert(key("items"), items);
    return out;
}

QString buildCashSalePopupSnapshotJson(SaleSessions& sessions, const SnapshotInputs& inputs) {
    return rt::json::encodeText(buildCashSalePopupSnapshot(sessions, inputs));
}

QString buildCashSalePopupActionJson(twp::ActionType type, const CashSalePopupActionFields& fields) {
    rt::Map out;
    out.insert(key("type"), enumName(type));
    // Walks the table in its order and leaves out empty members, so on the other side a missing
    // key means that the window had no value to send.
    for (const FieldKey& field : kActionFields)
        if (std::optional<rt::Value> value = wireValue(fields, field.member)) out.insert(key(field.name), *value);
    return rt::json::encodeText(out);
}

QString buildCashSaleFeedbackJson(const QString& message, const rt::DateTime& now) {
    rt::Map out;
    out.insert(key("message"), message);
    out.insert(key("sentAt"), messageTime(now));
    return rt::json::encodeText(out);
}

// --- action handler ---

namespace {

// Takes over the header fields that come with an action. Optional texts are passed on as they are,
// so a missing one reaches editForm as none and not as an empty text. The section is the exception
// and always gets a value.
void applyHeader(SaleSessions& sessions, const CashSalePopupActionFields& fields) {
    CashSaleFormEdit edit{.customerName = fields.customerName,
                          .customerCode = fields.customerCode,
                          .orderNumber = fields.orderNumber,
                          .invoiceReference = fields.invoiceReference,
                          .saleReference = fields.saleReference,
                          .documentType = fields.documentType,
                          .downPaymentMethod = fields.downPaymentMethod};
    if (fields.amountPaidText || fields.amountPaid) {
        const double amount = fields.amountPaid.value_or(0.0);
        // Compared with the amount the session holds before this edit, so it has to be computed
        // before editForm is called.
        const double difference = std::abs(amount - sessions.cashSaleAmountPaid());
        // The typed text wins over the number, which keeps the cashier's own spelling. With only
        // the number, 12.5 becomes "12.50".
        edit.amountPaidText = fields.amountPaidText ? *fields.amountPaidText : QString::number(amount, 'f', 2);
        // The amount stops being automatic when the window says it was edited or when it differs
        // by at least half a cent. With 100.00 in the session, a sent 100.004 differs by 0.004 and
        // counts as the same amount, while 100.01 differs by 0.01 and turns automatic off. Without
        // the tolerance, rounding alone could do that.
        if (fields.amountPaidEdited.value_or(false) || difference >= 0.005) edit.amountPaidAuto = false;
    }
    if (fields.autoPrintReceipt) sessions.setAutoPrintReceipt(*fields.autoPrintReceipt);
    const std::optional<CashSaleWindowSection> section =
        enumTryFromName<CashSaleWindowSection>(fields.sectionName.value_or(QString()));
    // A missing or unknown section name selects details, so each applied header sets the section,
    // even when the action does not name one.
    edit.section = section.value_or(CashSaleWindowSection::details);
    sessions.editForm(edit);
}

// Returns a copy of the first match in cart order. Several lines can share a code, for which this
// picks the earliest.
std::optional<CartLine> firstLineOfCode(SaleSessions& sessions, const QString& code) {
    for (const CartLine& line : sessions.cart())
        if (line.product.productCode == code) return line;
    return std::nullopt;
}

// The line an action names: by a non-empty lineId, else the first line of the product code.
std::optional<CartLine> findLine(SaleSessions& sessions, const CashSalePopupActionFields& fields) {
    if (fields.lineId && !fields.lineId->isEmpty()) {
        for (const CartLine& line : sessions.cart())
            if (line.lineId == *fields.lineId) return line;
        // An id that is no longer in the cart gives none and does not fall back to the product
        // code. Otherwise an edit meant for a removed line would land on another line of the same
        // product.
        return std::nullopt;
    }
    if (!fields.productCode) return std::nullopt;
    return firstLineOfCode(sessions, *fields.productCode);
}

// The pointer is not owned by the caller, and it is null when there is no active business or no
// product of that code. Callers here copy the product before they change the session, so that the
// change cannot invalidate what they pass on.
const Product* productOfCode(SaleSessions& sessions, const QString& code) {
    const BusinessWorkspace* business = sessions.activeBusiness();
    return business ? business->productWithCode(code) : nullptr;
}

// The first line of the code, adding one unit of the product when the cart has none.
std::optional<CartLine> lineOrAddedOne(SaleSessions& sessions, const QString& code,
                                       std::optional<CartLine> line) {
    if (line) return line;
    if (const Product* product = productOfCode(sessions, code)) {
        const Product copy = *product;
        sessions.addProduct(copy, 1);
        // Looked up again after adding, because the caller needs the line as the cart now holds
        // it. The result is none if the add left no line of that code.
        return firstLineOfCode(sessions, code);
    }
    return std::nullopt;
}

// The actions that change the sale and then show it again in the window.
void applySaleEdit(SaleSessions& sessions, twp::ActionType type, const CashSalePopupActionFields& fields) {
    using twp::ActionType;
    const QString code = fields.productCode.value_or(QString());
    switch (type) {
    case ActionType::clearHeader:
        // The header sent with the action has been applied by now, so clearing comes last and
        // wins. In the opposite order the window's old header would come straight back.
        sessions.clearCashSaleHeaderForm();
        break;
    case ActionType::newSale:
        // For the same reason, the header sent with this action has gone to the sale being left
        // and not to the new one.
        sessions.startNewCashSale();
        break;
    case ActionType::deleteLines:
        sessions.deleteCashSaleLines();
        break;
    case ActionType::setPricingType:
        sessions.setActiveSalePricingType(enumFromName<PricingType>(fields.pricingType.value_or(QString())));
        break;
    case ActionType::setQuantity:
        // The product code is required even when the line is found by its id; without it the
        // action does nothing.
        if (fields.productCode && fields.quantity)
            if (const std::optional<CartLine> line = findLine(sessions, fields))
                sessions.updateQuantity(*line, integerPart(*fields.quantity));
        break;
    case ActionType::setUnitPrice:
        if (fields.productCode && fields.unitPrice)
            if (const std::optional<CartLine> line = findLine(sessions, fields))
                sessions.updateUnitPrice(*line, *fields.unitPrice);
        break;
    case ActionType::setSelectedUnitPrice:
        // A price of 0 or less is ignored before the cart is looked at, so it cannot add a product
        // either. The line is found by code alone here, and lineId is not used.
        if (fields.productCode && fields.unitPrice && *fields.unitPrice > 0)
            if (const auto line = lineOrAddedOne(sessions, code, firstLineOfCode(sessions, code)))
                sessions.updateUnitPrice(*line, *fields.unitPrice);
        break;
    case ActionType::setSelectedDiscount:
        if (fields.productCode)
            if (const auto line = lineOrAddedOne(sessions, code, findLine(sessions, fields)))
                sessions.updateLineDiscount(*line, fields.discountAmount.value_or(0.0),
                                             fields.discountPercent.value_or(0.0));
        break;
    case ActionType::setPaymentMethod:
        // A label that matches no payment method leaves the current one as it is.
        if (const auto method = SaleSessions::paymentMethodFromLabel(fields.paymentMethod.value_or(QString()))) {
            sessions.setPaymentMethod(*method);
        }
        break;
    case ActionType::addProduct:
        if (!code.isEmpty()) {
            // At least one unit is added: a missing quantity counts as 1, and 0 or -2 is raised to
            // 1.
            const qint64 quantity = std::max<qint64>(1, integerPart(fields.quantity.value_or(1.0)));
            if (const Product* product = productOfCode(sessions, code)) {
                const Product copy = *product;
                sessions.addProduct(copy, quantity);
            }
        }
        break;
    case ActionType::syncDraft:  // the header, applied already
    case ActionType::restore:    // the others are the caller's
    case ActionType::close:
    case ActionType::minimize:
    case ActionType::addCustomer:
    case ActionType::checkout:
    case ActionType::printReceipt:
        break;
    }
}

// An empty optional compares unequal to both values, so an action of unknown type counts as
// staying in the window and goes through the visibility and sale checks.
bool leavesTheWindow(const std::optional<twp::ActionType>& type) {
    return type == twp::ActionType::close || type == twp::ActionType::minimize;
}

}  // namespace

// Runs its checks in a fixed order: restore, window state, sale id, header, then the action
// itself. Each check relies on the ones before it, so moving the header step up would write fields
// of another sale into the active one.
ActionFollowUp applyCashSalePopupAction(SaleSessions& sessions, const CashSalePopupAction& action) {
    using twp::ActionType;
    // Handled before the window check, because that check drops actions for a minimized window and
    // would stop restore from ever working. The header is not applied, and the sale is pushed only
    // when something was restored.
    if (action.type == ActionType::restore) {
        if (sessions.restoreActiveTransaction()) sessions.pushSale();
        return ActionFollowUp::none;
    }
    const bool leaving = leavesTheWindow(action.type);
    // Actions that arrive while the window is hidden or minimized are dropped without a message.
    // Close and minimize pass.
    if (!leaving && (!sessions.cashSaleWindowVisible() || sessions.cashSaleWindowMinimized()))
        return ActionFollowUp::none;

    // The window showed another sale than the active one: its header and
    // its edits belong to that sale. Leaving the window still works.
    const std::optional<QString>& saleId = action.fields.saleSessionId;
    // Compared before anything changes the session. An action without a sale id is not stale, so
    // it is applied to the active sale.
    const bool stale = saleId && *saleId != sessions.activeSaleSessionId();
    if (stale && !leaving) {
        sessions.notifier().showCashSaleMessage(kStaleActionMessage);
        // Replaces the sale on the screen with the active one, so the cashier's next action
        // carries the right id.
        sessions.pushSale();
        return ActionFollowUp::none;
    }
    // A stale close or minimize gets this far, but its header is left out because it belongs to
    // the other sale.
    if (!stale) applyHeader(sessions, action.fields);
    if (!action.type) {
        // A newer window's: its header is taken as with any action, and the
        // window is shown the sale as it is.
        rt::logDebug(QStringLiteral("The transaction window sent an action of an unknown type: ") + action.name);
        sessions.pushSale();
        return ActionFollowUp::none;
    }
    switch (*action.type) {
    case ActionType::close:
        sessions.closeCashSaleWindow();
        return ActionFollowUp::none;
    case ActionType::minimize:
        // The session is told true when the request came from the window's own controls and false
        // when the host reported the event; a missing flag counts as not native.
        sessions.minimizeActiveTransaction(!action.fields.native.value_or(false));
        return ActionFollowUp::none;
    case ActionType::addCustomer:
        // Nothing is pushed yet, because the customer is still to come. The caller pushes after
        // applying it.
        return ActionFollowUp::addCustomer;
    case ActionType::printReceipt:
        return ActionFollowUp::printReceipt;
    case ActionType::checkout:
        // The header was just applied, so the window sees the sale as it goes into checkout.
        sessions.pushSale();
        return ActionFollowUp::checkout;
    // Types without a case above end up here, so a new type is treated as a sale edit and followed
    // by a push. One that needs the caller's help has to get its own case.
    default:
        applySaleEdit(sessions, *action.type, action.fields);
        sessions.pushSale();
        return ActionFollowUp::none;
    }
}

void applyPickedCustomer(SaleSessions& sessions, const QString& name, const QString& id) {
    // Only the two customer fields are set in the edit. The snapshot is not pushed here; that is
    // left to the caller.
    sessions.editForm({.customerName = name, .customerCode = id});
}

}  // namespace transaction_window_messages

}  // namespace quorvel_app::pos
