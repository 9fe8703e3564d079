/*
 * Checks the name tables of the app's enumerations with one shared set of tests. enumCases() lists
 * the expected names, labels and fallback of each type, and enumCase() wraps the typed lookup
 * functions in callbacks that deal only in strings. The parameterised tests can therefore run the
 * same checks on each type without knowing it. Separate tests at the end cover the per-type reader
 * functions and the lookup that reports an unknown name.
 */
#include "app/model/enumerations.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel_app {

namespace {

// One enumeration: its stored names in declaration order, its labels (empty
// when it has none) and the name an unknown value reads as.
struct EnumCase {
    // Used in three places: as the prefix of the expected enumText(), as the printed form of the
    // case, and as the suffix of the test name. It must match the prefix that enumText() gives.
    const char* type;
    QStringList names;
    QStringList labels;
    QString fallback;
    // Reads a stored value inline and by name, giving back the value name.
    std::function<QString(const rt::Value&)> readInline;
    // Kept apart from readInline because this path receives plain text, while a stored value may
    // also be null, a number, a flag or a list.
    std::function<QString(const QString&)> readName;
    std::function<QStringList()> namesInOrder;
    std::function<QStringList()> texts;
    std::function<QStringList()> labelsInOrder;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EnumCase. Without it, failures would print the case as raw bytes.
void PrintTo(const EnumCase& c, std::ostream* out) { *out << c.type; }

// The only place where the enumeration type E is known. The lambdas fix it at compile time, which
// lets cases for different enumerations share one struct and one vector.
template <typename E>
EnumCase enumCase(const char* type, QStringList names, QString fallback, QStringList labels = {}) {
    // The five empty braces stand for the callbacks, which are assigned below. Initialisation goes
    // by position, so a member added to EnumCase in the middle would shift these values.
    EnumCase c{type, std::move(names), std::move(labels), std::move(fallback), {}, {}, {}, {}, {}};
    // Converts the result back to its name, so that the tests can compare strings: a stored "usb"
    // gives the enumerator and then "usb" again, while an unknown value gives the fallback's name.
    c.readInline = [](const rt::Value& stored) { return enumName(enumFromValue<E>(stored)); };
    c.readName = [](const QString& name) { return enumName(enumFromName<E>(name)); };
    c.namesInOrder = [] {
        QStringList out;
        for (E value : enumValues<E>()) out.append(enumName(value));
        return out;
    };
    c.texts = [] {
        QStringList out;
        for (E value : enumValues<E>()) out.append(enumText(value));
        return out;
    };
    c.labelsInOrder = [] {
        QStringList out;
        // The condition is evaluated at compile time, so for a type without labels the enumLabel()
        // call is never instantiated. The result is then an empty list, which equals the default
        // of the labels argument.
        if constexpr (enumTable<E>().hasLabels())
            for (E value : enumValues<E>()) out.append(enumLabel(value));
        return out;
    };
    return c;
}

// Names must be listed in declaration order, because they are compared as whole lists. Adding,
// removing or reordering an enumerator therefore means changing its row here. The fallback is not
// always the first name: "noRestock", "both", "other" and "edited" come last in theirs. Labels are
// given only for the two types that have them.
std::vector<EnumCase> enumCases() {
    return {
        enumCase<PrinterConnectionType>("PrinterConnectionType", {"system", "network", "bluetooth", "usb"}, "system",
                                        {"System", "Network", "Bluetooth", "USB"}),
        enumCase<PurchaseOrderStatus>("PurchaseOrderStatus", {"ordered", "partiallyReceived", "received"}, "ordered"),
        enumCase<PurchasePaymentType>("PurchasePaymentType", {"cash", "credit"}, "cash"),
        enumCase<PurchaseReceivingLocation>("PurchaseReceivingLocation", {"shop", "warehouse"}, "shop"),
        enumCase<StockLocation>("StockLocation", {"shop", "warehouse"}, "shop"),
        enumCase<ReturnStockDisposition>("ReturnStockDisposition", {"sellable", "damaged", "noRestock"}, "noRestock"),
        enumCase<StockCountScope>("StockCountScope", {"shop", "warehouse", "both"}, "both"),
        enumCase<StockCountStatus>("StockCountStatus", {"pendingReview", "approved"}, "pendingReview"),
        enumCase<StockDispositionType>("StockDispositionType",
                                       {"damaged", "ownerUse", "gift", "staffUse", "sample", "donation", "internalUse",
                                        "other"},
                                       "other"),
        enumCase<StockTransferDirection>("StockTransferDirection", {"warehouseToShop", "shopToWarehouse"},
                                         "warehouseToShop"),
        enumCase<StockTransferStatus>("StockTransferStatus", {"dispatched", "partiallyReceived", "received"},
                                      "dispatched"),
        enumCase<InventoryAuditAction>("InventoryAuditAction", {"created", "restock", "adjustment", "edited"},
                                       "edited"),
        enumCase<SpaAppointmentStatus>(
            "SpaAppointmentStatus",
            {"pending", "confirmed", "checkedIn", "inService", "completed", "cancelled", "noShow"}, "pending"),
        enumCase<SaleSyncStatus>("SaleSyncStatus", {"pending", "submitted", "confirmed", "needsReview"}, "pending"),
        enumCase<InventoryCommandStatus>("InventoryCommandStatus", {"pending", "submitted", "confirmed", "needsReview"},
                                         "pending"),
        enumCase<TutorialStatus>("TutorialStatus", {"inProgress", "completed", "skipped"}, "inProgress"),
        enumCase<PaymentMethod>("PaymentMethod",
                                {"cashSale", "card", "mobileMoney", "creditSale", "bankTransfer", "splitPayment"},
                                "cashSale",
                                {"Cash Sale", "Card", "Mobile Money", "Credit Sale", "Bank Transfer", "Split Payment"}),
        enumCase<PricingType>("PricingType", {"retail", "wholesale"}, "retail"),
        enumCase<CashSaleWindowSection>("CashSaleWindowSection",
                                        {"details", "order", "footer", "payment", "despatched", "invoices"}, "details"),
        enumCase<InventorySubPage>("InventorySubPage",
                                   {"overview", "registerProduct", "addStock", "warehouseStorage", "stockCounts",
                                    "purchaseOrders"},
                                   "overview"),
        enumCase<SaleSessionState>("SaleSessionState", {"active", "minimized", "closed"}, "active"),
        enumCase<ConnectionBannerKind>("ConnectionBannerKind", {"none", "offline", "cloudSyncIssue"}, "none"),
        enumCase<DiscountMode>("DiscountMode", {"percentage", "amount"}, "percentage"),
    };
}

class Enumerations : public ::testing::TestWithParam<EnumCase> {};

// Comparing complete lists catches a missing or extra enumerator as well as a wrong order, which
// looking up names one by one would not.
TEST_P(Enumerations, NamesLabelsAndTextsInDeclarationOrder) {
    const EnumCase& c = GetParam();
    EXPECT_EQ(c.namesInOrder(), c.names);
    EXPECT_EQ(c.labelsInOrder(), c.labels);
    QStringList texts;
    // The expected text is the type name, a dot and the value name, for example
    // "PricingType.retail".
    for (const QString& name : c.names) texts.append(QString::fromLatin1(c.type) + "." + name);
    EXPECT_EQ(c.texts(), texts);
}

// Names must survive both reading paths, and any other input must give the fallback instead of an
// error.
TEST_P(Enumerations, EveryNameReadsBackAndAnythingElseGivesTheFallback) {
    const EnumCase& c = GetParam();
    for (const QString& name : c.names) {
        EXPECT_EQ(c.readName(name), name);
        EXPECT_EQ(c.readInline(rt::Value(name)), name);
        // Names are compared exactly.
        EXPECT_EQ(c.readName(name.toUpper()), c.fallback) << name.toStdString();
        // A trailing space is enough to make a name unknown, so readers must not trim.
        EXPECT_EQ(c.readName(name + " "), c.fallback) << name.toStdString();
    }
    EXPECT_EQ(c.readName(""), c.fallback);
    EXPECT_EQ(c.readName("unknownValue"), c.fallback);
    // Covers null, a number, a flag and a list. The list holds a valid name, which shows that a
    // value is not unwrapped to find one inside.
    for (const rt::Value& stored : {rt::Value(), rt::Value(1), rt::Value(true), rt::Value(rt::List{c.names[0]})})
        EXPECT_EQ(c.readInline(stored), c.fallback);
}

// The lambda names each test after its type, as in
// "All/Enumerations.NamesLabelsAndTextsInDeclarationOrder/PricingType". GoogleTest needs these
// suffixes to be unique and made of letters, digits or underscores, so every row needs its own
// plain type name.
INSTANTIATE_TEST_SUITE_P(All, Enumerations, ::testing::ValuesIn(enumCases()),
                         [](const ::testing::TestParamInfo<EnumCase>& info) { return std::string(info.param.type); });

// These readers take an optional name. An absent name and an unknown one such as "cheque" both end
// at the type's fallback, so a caller cannot tell them apart from the result.
TEST(EnumerationLibraryReaders, NoneGivesTheFallback) {
    using namespace quorvel_app;
    EXPECT_EQ(printerConnectionTypeFromName(std::nullopt), PrinterConnectionType::system);
    EXPECT_EQ(printerConnectionTypeFromName(QStringLiteral("usb")), PrinterConnectionType::usb);
    EXPECT_EQ(printerConnectionTypeFromName(QStringLiteral("USB")), PrinterConnectionType::system);
    EXPECT_EQ(purchaseOrderStatusFromName(QStringLiteral("received")), PurchaseOrderStatus::received);
    EXPECT_EQ(purchaseOrderStatusFromName(std::nullopt), PurchaseOrderStatus::ordered);
    EXPECT_EQ(purchasePaymentTypeFromName(QStringLiteral("credit")), PurchasePaymentType::credit);
    EXPECT_EQ(purchasePaymentTypeFromName(QStringLiteral("cheque")), PurchasePaymentType::cash);
    EXPECT_EQ(inventoryAuditActionFromName(QStringLiteral("restock")), InventoryAuditAction::restock);
    EXPECT_EQ(inventoryAuditActionFromName(std::nullopt), InventoryAuditAction::edited);
}

// Returns nullopt for an unknown name where enumFromName() would give the fallback. For
// "Wholesale" that fallback would be retail, which looks like a real stored choice.
TEST(EnumerationLookup, TryFromNameTellsUnknownNamesApart) {
    EXPECT_EQ(enumTryFromName<PricingType>(u"wholesale"), PricingType::wholesale);
    EXPECT_EQ(enumTryFromName<PricingType>(u"Wholesale"), std::nullopt);
}

}  // namespace

}  // namespace quorvel_app
