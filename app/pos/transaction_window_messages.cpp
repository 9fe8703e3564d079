#include "app/pos/transaction_window_messages.h"

#include "app/model/map_reading.h"
#include "app/pos/sale_sessions.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"

#include <QHash>

#include <cmath>

namespace mr = map_reading;

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

bool readFlag(const rt::Map& map, const char* name, bool fallback) { return mr::flag(map, key(name), fallback); }

}  // namespace

// --- snapshot readers ---

CashSalePopupTaxSnapshot CashSalePopupTaxSnapshot::fromMap(const rt::Map& map) {
    CashSalePopupTaxSnapshot out;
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
    out.documentType = mr::text(map, key("documentType"), out.documentType);
    out.pricingType = enumFromName<PricingType>(mr::text(map, key("pricingType")));
    out.sectionName = mr::text(map, key("sectionName"), out.sectionName);
    out.cartItems = mr::wholeNumber(map, key("cartItems"));
    out.subtotal = mr::amount(map, key("subtotal"));
    out.tax = mr::amount(map, key("tax"));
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
    readFlag(map, "isVisible", false);
    mr::text(map, key("updatedAt"));
    out.saleSessionId = mr::text(map, key("saleSessionId"));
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
    if (text.trimmed().isEmpty()) return std::nullopt;
    try {
        const rt::Value decoded = rt::json::decodeText(text);
        const rt::Map* map = decoded.ifMap();
        if (!map) return std::nullopt;
        return fromMap(*map);
    } catch (const rt::Error&) {
        return std::nullopt;
    }
}

// --- action reader ---

namespace {

std::optional<QString> optText(const rt::Map& map, const char* name) {
    if (const QString* value = map.value(key(name)).ifText()) return *value;
    return std::nullopt;
}

std::optional<double> optNumber(const rt::Map& map, const char* name) {
    const rt::Value value = map.value(key(name));
    if (const auto* i = value.ifInt()) return static_cast<double>(*i);
    if (const double* d = value.ifDouble()) return *d;
    return std::nullopt;
}

std::optional<bool> optBool(const rt::Map& map, const char* name) {
    if (const bool* value = map.value(key(name)).ifBool()) return *value;
    return std::nullopt;
}

}  // namespace

std::optional<CashSalePopupAction> CashSalePopupAction::tryParse(const QString& text) {
    rt::Value decoded;
    try {
        decoded = rt::json::decodeText(text);
    } catch (const rt::Error&) {
        return std::nullopt;
    }
    const rt::Map* map = decoded.ifMap();
    if (!map) return std::nullopt;
    CashSalePopupAction out;
    out.type = optText(*map, "type").value_or(QString());
    if (out.type.isEmpty()) return std::nullopt;
    out.documentType = optText(*map, "documentType");
    out.customerName = optText(*map, "customerName");
    out.customerCode = optText(*map, "customerCode");
    out.orderNumber = optText(*map, "orderNumber");
    out.invoiceReference = optText(*map, "invoiceReference");
    out.saleReference = optText(*map, "saleReference");
    out.amountPaidText = optText(*map, "amountPaidText");
    out.amountPaid = optNumber(*map, "amountPaid");
    out.sectionName = optText(*map, "sectionName");
    out.amountPaidEdited = optBool(*map, "amountPaidEdited").value_or(false);
    out.autoPrintReceipt = optBool(*map, "autoPrintReceipt");
    out.native = optBool(*map, "native").value_or(false);
    out.lineId = optText(*map, "lineId");
    out.productCode = optText(*map, "productCode");
    out.quantity = optNumber(*map, "quantity");
    out.unitPrice = optNumber(*map, "unitPrice");
    out.discountPercent = optNumber(*map, "discountPercent");
    out.discountAmount = optNumber(*map, "discountAmount");
    out.pricingType = optText(*map, "pricingType");
    out.paymentMethod = optText(*map, "paymentMethod");
    out.newCustomerName = optText(*map, "newCustomerName");
    out.newCustomerPhone = optText(*map, "newCustomerPhone");
    out.newCustomerEmail = optText(*map, "newCustomerEmail");
    out.newCustomerAddress = optText(*map, "newCustomerAddress");
    out.saleSessionId = optText(*map, "saleSessionId");
    out.receiptReference = optText(*map, "receiptReference");
    return out;
}

// --- writers ---

namespace transaction_window_messages {

const QString kStaleActionMessage =
    QStringLiteral("The transaction window was showing another sale. Check the cart and try again.");

QString messageTime(const rt::DateTime& now) { return rt::iso_date::format(now.toLocal()); }

rt::Map buildCashSalePopupSnapshot(SaleSessions& sessions, const SnapshotInputs& inputs) {
    const BusinessWorkspace* business = sessions.activeBusiness();
    const CashSaleForm& form = sessions.form();
    const PricingType pricing = sessions._activeSaleSession().pricingType.value_or(PricingType::retail);

    rt::Map out;
    out.insert(key("businessName"), business ? business->name : QString());
    out.insert(key("useLightTheme"), inputs.useLightTheme);
    out.insert(key("currencyDisplay"), sessions._displayCurrency(inputs.settingsCurrency));
    out.insert(key("customerName"), form.customerName.trimmed());
    out.insert(key("customerCode"), form.customerCode.trimmed());
    out.insert(key("orderNumber"), form.orderNumber.trimmed());
    out.insert(key("invoiceReference"), form.invoiceReference.trimmed());
    out.insert(key("saleReference"), form.saleReference.trimmed());
    out.insert(key("amountPaidText"), form.amountPaidText.trimmed());
    out.insert(key("amountPaid"), sessions._cashSaleAmountPaid());
    out.insert(key("autoPrintReceipt"), sessions.autoPrintReceipt());
    out.insert(key("paymentMethod"), sessions._paymentMethodLabel(form.paymentMethod));
    out.insert(key("documentType"), form.documentType);
    out.insert(key("pricingType"), enumName(pricing));
    out.insert(key("sectionName"), enumName(form.section));
    out.insert(key("saleDateLabel"), SaleSessions::_formatCashSaleDate(form.saleDate));
    out.insert(key("cartItems"), sessions._cartItems());
    out.insert(key("subtotal"), sessions._subtotal());
    out.insert(key("tax"), sessions._tax());
    rt::List taxes;
    for (const ConfiguredTax& tax : sessions._configuredTaxes()) {
        rt::Map entry;
        entry.insert(key("name"), tax.name);
        entry.insert(key("percentage"), tax.percentage);
        entry.insert(key("amount"), tax.amount);
        taxes.append(entry);
    }
    out.insert(key("taxes"), taxes);
    out.insert(key("serviceCharge"), 0.0);
    out.insert(key("total"), sessions._total());
    out.insert(key("changeBalance"), sessions._cashSaleChangeBalance());
    QString sectionLabel = enumName(form.section);
    sectionLabel[0] = sectionLabel[0].toUpper();
    out.insert(key("sectionLabel"), sectionLabel);
    out.insert(key("isVisible"), sessions.cashSaleWindowVisible());
    out.insert(key("updatedAt"), messageTime(sessions.clock().now()));
    // The window sends it back with every action, so an action meant for
    // another sale (after a business switch or a lost snapshot) is refused.
    out.insert(key("saleSessionId"), sessions._activeSaleSessionId());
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
    for (const CartLine& line : sessions._cart()) {
        rt::Map entry;
        entry.insert(key("lineId"), sessions._ensureLineId(line));
        entry.insert(key("pricingType"), enumName(line.pricingType));
        entry.insert(key("name"), line.product.name);
        entry.insert(key("code"), line.product.productCode);
        entry.insert(key("quantity"), line.quantity);
        entry.insert(key("unitPrice"), line.unitPrice);
        entry.insert(key("discountPercent"), line.discountPercent);
        entry.insert(key("discountAmount"), line.discountAmount);
        entry.insert(key("total"), line.total());
        items.append(entry);
    }
    out.insert(key("items"), items);
    return out;
}

QString _buildCashSalePopupSnapshotJson(SaleSessions& sessions, const SnapshotInputs& inputs) {
    return rt::json::encodeText(buildCashSalePopupSnapshot(sessions, inputs));
}

QString buildCashSalePopupActionJson(const QString& type, const CashSalePopupActionHeader& header,
                                     const rt::Map& extra) {
    rt::Map out;
    out.insert(key("type"), type);
    out.insert(key("documentType"), header.documentType);
    out.insert(key("customerName"), header.customerName.trimmed());
    out.insert(key("customerCode"), header.customerCode.trimmed());
    out.insert(key("orderNumber"), header.orderNumber.trimmed());
    out.insert(key("invoiceReference"), header.invoiceReference.trimmed());
    out.insert(key("saleReference"), header.saleReference.trimmed());
    out.insert(key("amountPaidText"), header.amountPaidText.trimmed());
    out.insert(key("amountPaid"), header.amountPaid);
    out.insert(key("sectionName"), header.sectionName);
    out.insert(key("sentAt"), messageTime(header.sentAt));
    for (const auto& [name, value] : extra) out.insert(name, value);
    if (!header.saleSessionId.isEmpty()) out.insert(key("saleSessionId"), header.saleSessionId);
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

void applyHeader(SaleSessions& sessions, const CashSalePopupAction& action) {
    CashSaleForm& form = sessions.form();
    if (action.documentType) form.documentType = *action.documentType;
    if (action.customerName) form.customerName = *action.customerName;
    if (action.customerCode) form.customerCode = *action.customerCode;
    if (action.orderNumber) form.orderNumber = *action.orderNumber;
    if (action.invoiceReference) form.invoiceReference = *action.invoiceReference;
    if (action.saleReference) form.saleReference = *action.saleReference;
    if (action.amountPaidText || action.amountPaid) {
        const double amount = action.amountPaid.value_or(0.0);
        const double difference = std::abs(amount - sessions._cashSaleAmountPaid());
        form.amountPaidText = action.amountPaidText ? *action.amountPaidText : QString::number(amount, 'f', 2);
        if (action.amountPaidEdited || difference >= 0.005) form.amountPaidAuto = false;
    }
    if (action.autoPrintReceipt) sessions.setAutoPrintReceipt(*action.autoPrintReceipt);
    const std::optional<CashSaleWindowSection> section =
        enumTryFromName<CashSaleWindowSection>(action.sectionName.value_or(QString()));
    form.section = section.value_or(CashSaleWindowSection::details);
    sessions._saveActiveSaleSessionDetails();
    sessions.host().saleStateChanged();
}

// The line an action names: by a non-empty lineId, else the first line of the product code.
std::optional<CartLine> findLine(SaleSessions& sessions, const CashSalePopupAction& action) {
    const QList<CartLine>& cart = sessions._cart();
    if (action.lineId && !action.lineId->isEmpty()) {
        for (const CartLine& line : cart)
            if (line.lineId == *action.lineId) return line;
        return std::nullopt;
    }
    if (!action.productCode) return std::nullopt;
    for (const CartLine& line : cart)
        if (line.product.productCode == *action.productCode) return line;
    return std::nullopt;
}

std::optional<CartLine> firstLineOfCode(SaleSessions& sessions, const QString& code) {
    for (const CartLine& line : sessions._cart())
        if (line.product.productCode == code) return line;
    return std::nullopt;
}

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
        sessions._addProduct(copy, 1);
        return firstLineOfCode(sessions, code);
    }
    return std::nullopt;
}

qint64 integerPart(double value) { return mr::truncated(value).value_or(0); }

}  // namespace

ActionFollowUp applyCashSalePopupAction(SaleSessions& sessions, const CashSalePopupAction& action) {
    const QString& type = action.type;
    if (type == QLatin1String("restore")) {
        if (sessions._restoreActiveTransaction()) sessions.host().syncCashSaleSnapshot();
        return ActionFollowUp::none;
    }
    const bool leaving = type == QLatin1String("close") || type == QLatin1String("minimize");
    if (!leaving && (!sessions.cashSaleWindowVisible() || sessions.cashSaleWindowMinimized()))
        return ActionFollowUp::none;

    // The window showed another sale than the active one: its header and
    // its edits belong to that sale. Leaving the window still works.
    const bool stale = action.saleSessionId && *action.saleSessionId != sessions._activeSaleSessionId();
    if (stale && !leaving) {
        sessions.host().showCashSaleMessage(kStaleActionMessage);
        sessions.host().syncCashSaleSnapshot();
        return ActionFollowUp::none;
    }
    if (!stale) applyHeader(sessions, action);
    if (type == QLatin1String("close")) {
        sessions._closeCashSaleWindow();
        return ActionFollowUp::none;
    }
    if (type == QLatin1String("minimize")) {
        sessions._minimizeActiveTransaction(!action.native);
        return ActionFollowUp::none;
    }
    const QString code = action.productCode.value_or(QString());
    if (type == QLatin1String("clearHeader")) {
        sessions._clearCashSaleHeaderForm();
    } else if (type == QLatin1String("newSale")) {
        sessions._startNewCashSale();
    } else if (type == QLatin1String("deleteLines")) {
        sessions._deleteCashSaleLines();
    } else if (type == QLatin1String("addCustomer")) {
        return ActionFollowUp::addCustomer;
    } else if (type == QLatin1String("setPricingType")) {
        sessions._setActiveSalePricingType(enumFromName<PricingType>(action.pricingType.value_or(QString())));
    } else if (type == QLatin1String("setQuantity")) {
        if (action.productCode && action.quantity)
            if (const std::optional<CartLine> line = findLine(sessions, action))
                sessions._updateQuantity(*line, integerPart(*action.quantity));
    } else if (type == QLatin1String("setUnitPrice")) {
        if (action.productCode && action.unitPrice)
            if (const std::optional<CartLine> line = findLine(sessions, action))
                sessions._updateUnitPrice(*line, *action.unitPrice);
    } else if (type == QLatin1String("setSelectedUnitPrice")) {
        if (action.productCode && action.unitPrice && *action.unitPrice > 0)
            if (const auto line = lineOrAddedOne(sessions, code, firstLineOfCode(sessions, code)))
                sessions._updateUnitPrice(*line, *action.unitPrice);
    } else if (type == QLatin1String("setSelectedDiscount")) {
        if (action.productCode)
            if (const auto line = lineOrAddedOne(sessions, code, findLine(sessions, action)))
                sessions._updateLineDiscount(*line, action.discountAmount.value_or(0.0),
                                             action.discountPercent.value_or(0.0));
    } else if (type == QLatin1String("setPaymentMethod")) {
        if (const auto method = SaleSessions::_paymentMethodFromLabel(action.paymentMethod.value_or(QString()))) {
            sessions.form().paymentMethod = *method;
            sessions._refreshAmountPaidForSaleType(true);
            sessions._saveActiveSaleSessionDetails();
            sessions.host().saleStateChanged();
        }
    } else if (type == QLatin1String("addProduct")) {
        if (!code.isEmpty()) {
            const qint64 quantity = std::max<qint64>(1, integerPart(action.quantity.value_or(1.0)));
            if (const Product* product = productOfCode(sessions, code)) {
                const Product copy = *product;
                sessions._addProduct(copy, quantity);
            }
        }
    } else if (type == QLatin1String("checkout")) {
        sessions.host().syncCashSaleSnapshot();
        return ActionFollowUp::checkout;
    } else if (type == QLatin1String("printReceipt")) {
        return ActionFollowUp::printReceipt;
    }
    sessions.host().syncCashSaleSnapshot();
    return ActionFollowUp::none;
}

void applyPickedCustomer(SaleSessions& sessions, const QString& name, const QString& id) {
    sessions.form().customerName = name;
    sessions.form().customerCode = id;
    sessions._saveActiveSaleSessionDetails();
    sessions.host().saleStateChanged();
}

}  // namespace transaction_window_messages
