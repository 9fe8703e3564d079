#include "app/model/business_workspace.h"

#include <gtest/gtest.h>

namespace stallwick_app {

namespace {

Product product(const QString& code, const QString& barcode = {}) {
    Product p;
    p.productCode = code;
    p.barcode = barcode;
    p.name = code;
    return p;
}

SaleRecord sale(const QString& id, const QString& reference) {
    SaleRecord s;
    s.saleId = id;
    if (!reference.isEmpty()) {
        s.receipt = ReceiptData{};
        s.receipt->reference = reference;
    }
    return s;
}

QString codeOf(const Product* p) { return p ? p->productCode : QStringLiteral("<none>"); }
QString idOf(const SaleRecord* s) { return s ? s->saleId : QStringLiteral("<none>"); }

TEST(BusinessIndex, FindsTheFirstProductByTrimmedCodeOrBarcode) {
    BusinessWorkspace shop;
    // 4006381333931 (EAN-13) and 04006381333931 (GTIN-14) are the same number.
    shop.products = {product(" A1 ", "4006381333931"), product("B2", "]E0 ABC-12"), product("A1", "96385074"),
                     product("C3", "04006381333931")};
    const struct {
        QString code;
        QString expected;
    } codes[] = {{"A1", " A1 "}, {"  A1", " A1 "}, {"B2", "B2"}, {"b2", "<none>"}, {"", "<none>"}, {"  ", "<none>"}};
    for (const auto& c : codes) EXPECT_EQ(codeOf(shop.productWithCode(c.code)), c.expected) << c.code.toStdString();
    EXPECT_EQ(shop.indexOfProductWithCode(QStringLiteral("C3")), 3);

    const struct {
        QString query;
        QString expected;
    } barcodes[] = {
        {"4006381333931", " A1 "},
        {"04006381333931", " A1 "},  // the same GTIN: the first product wins
        {"\tabc-12", "B2"},          // normalised text
        {"00000096385074", "A1"},    // EAN-8 as GTIN-14
        {"4006381333932", "<none>"},  // a wrong check digit is no GTIN and no text match
        {"", "<none>"},
    };
    for (const auto& c : barcodes)
        EXPECT_EQ(codeOf(shop.productWithBarcode(c.query)), c.expected) << c.query.toStdString();
}

TEST(BusinessIndex, FollowsEveryChangeOfTheLists) {
    BusinessWorkspace shop;
    for (int i = 0; i < 50; ++i) shop.products.append(product(QStringLiteral("P%1").arg(i)));
    ASSERT_EQ(codeOf(shop.productWithCode("P10")), "P10");

    shop.products.append(product("NEW"));  // added
    EXPECT_EQ(codeOf(shop.productWithCode("NEW")), "NEW");
    shop.products.removeAt(10);  // removed: later positions move
    EXPECT_EQ(codeOf(shop.productWithCode("P10")), "<none>");
    EXPECT_EQ(codeOf(shop.productWithCode("P11")), "P11");
    shop.products.prepend(product("P11"));  // a duplicate in front takes over
    EXPECT_EQ(shop.indexOfProductWithCode("P11"), 0);
    shop.products = {product("X")};  // replaced whole
    EXPECT_EQ(codeOf(shop.productWithCode("P11")), "<none>");
    EXPECT_EQ(codeOf(shop.productWithCode("X")), "X");

    // A copy shares nothing of the index: changes of the copy never leak back.
    BusinessWorkspace copy = shop;
    copy.products.append(product("ONLY-COPY"));
    EXPECT_EQ(codeOf(copy.productWithCode("ONLY-COPY")), "ONLY-COPY");
    EXPECT_EQ(codeOf(shop.productWithCode("ONLY-COPY")), "<none>");

    // A key changed in place: a stale hit is caught by itself, a stale miss by invalidateIndex().
    shop.products[0].productCode = QStringLiteral("Y");
    EXPECT_EQ(codeOf(shop.productWithCode("X")), "<none>");
    shop.invalidateIndex();
    EXPECT_EQ(codeOf(shop.productWithCode("Y")), "Y");
}

TEST(BusinessIndex, FindsSalesByIdAndReceiptReferenceAsSalesArriveInFront) {
    BusinessWorkspace shop;
    for (int i = 0; i < 30; ++i) shop.recentSales.append(sale(QStringLiteral("s%1").arg(i), QStringLiteral("R%1").arg(i)));
    shop.recentSales.append(sale("legacy", ""));  // no receipt
    EXPECT_EQ(idOf(shop.saleWithReceiptReference("R5")), "s5");
    EXPECT_EQ(idOf(shop.saleWithId("legacy")), "legacy");

    // Checkouts put new sales in front; every position moves, every lookup still answers.
    for (int i = 0; i < 3; ++i) shop.recentSales.prepend(sale(QStringLiteral("new%1").arg(i), QStringLiteral("N%1").arg(i)));
    EXPECT_EQ(shop.recentSales.indexOf(*shop.saleWithReceiptReference("R5")), 8);
    EXPECT_EQ(idOf(shop.saleWithReceiptReference("N2")), "new2");
    EXPECT_EQ(idOf(shop.saleWithId("new0")), "new0");
    EXPECT_EQ(idOf(shop.saleWithReceiptReference("")), "<none>");
    EXPECT_EQ(idOf(shop.saleWithReceiptReference("R99")), "<none>");

    // A sale replaced in place under the same keys (a return) and one removed.
    shop.recentSales[4] = sale("s1", "R1-returned");
    EXPECT_EQ(idOf(shop.saleWithReceiptReference("R1")), "<none>");
    shop.invalidateIndex();
    EXPECT_EQ(idOf(shop.saleWithReceiptReference("R1-returned")), "s1");
    shop.recentSales.removeFirst();
    EXPECT_EQ(idOf(shop.saleWithId("new2")), "<none>");
    EXPECT_EQ(idOf(shop.saleWithId("s0")), "s0");
}

// A sales index built ahead over a copy is taken only while it still
// describes the business's list; lookups answer alike either way.
TEST(BusinessIndex, ASalesIndexBuiltAheadIsTakenOnlyForTheSameList) {
    BusinessWorkspace shop;
    for (int i = 0; i < 20; ++i) shop.recentSales.append(sale(QStringLiteral("s%1").arg(i), QStringLiteral("R%1").arg(i)));

    BusinessIndex ahead;
    ahead.indexSales(QList(shop.recentSales));  // a copy sharing the storage, as a worker holds it
    shop.adoptSalesIndex(ahead);
    EXPECT_EQ(idOf(shop.saleWithReceiptReference("R7")), "s7");
    shop.recentSales.prepend(sale("new", "N1"));
    EXPECT_EQ(idOf(shop.saleWithId("new")), "new");
    EXPECT_EQ(idOf(shop.saleWithId("s19")), "s19");

    // Built over a list the business has since left: not taken.
    BusinessWorkspace other;
    other.recentSales = {sale("a", "RA"), sale("b", "RB")};
    BusinessIndex stale;
    stale.indexSales(QList(other.recentSales));
    other.recentSales.prepend(sale("c", "RC"));
    other.recentSales[1] = sale("z", "RZ");  // keys changed in place of a detached list
    other.adoptSalesIndex(stale);
    EXPECT_EQ(idOf(other.saleWithReceiptReference("RA")), "<none>");
    EXPECT_EQ(idOf(other.saleWithReceiptReference("RZ")), "z");
    EXPECT_EQ(idOf(other.saleWithId("c")), "c");
}

}  // namespace

}  // namespace stallwick_app
