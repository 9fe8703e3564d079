#include "app/model/barcode_utils.h"
#include "app/model/business_workspace.h"
#include "app/state/workspaces_state.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvel_app {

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

// One key for codes and barcodes, whether typed, scanned, imported or read
// off a receipt: two texts share it exactly when barcodeMatchesAny matches them.
TEST(ProductKey, IsTheScannersMatchOfCodesAndBarcodes) {
    const struct {
        QString text;
        QString key;
    } cases[] = {
        {" ]E05901234123457\n", "05901234123457"},  // scanner prefix, blanks; EAN-13 as GTIN-14
        {"5901234123457", "05901234123457"},
        {"96385074", "00000096385074"},             // EAN-8
        {"590-1234-123457", "05901234123457"},       // separators of a digit code
        {"4006381333932", "4006381333932"},          // a wrong check digit: no GTIN
        {"ABC-12", "abc-12"},                        // letters keep their dash
        {"  SKU-000001 ", "sku-000001"},
        {"sku 000001", "sku000001"},
        {"Äpfel 1", QString::fromUtf8("äpfel1")},  // beyond ASCII
        {"\t \x7f", ""},
        {"", ""},
    };
    QString buffer = QStringLiteral("reused");
    for (const auto& c : cases) {
        EXPECT_EQ(product_key::of(c.text), c.key) << c.text.toStdString();
        product_key::into(c.text, buffer);
        EXPECT_EQ(buffer, c.key) << c.text.toStdString();
    }
    for (const auto& a : cases)
        for (const auto& b : cases)
            EXPECT_EQ(barcode_utils::barcodeMatchesAny(a.text, {b.text}), !a.key.isEmpty() && a.key == b.key)
                << a.text.toStdString() << " / " << b.text.toStdString();
}

TEST(ProductKeyIndex, FindsAProductByCodeOrBarcodeUnderOneKey) {
    BusinessWorkspace shop;
    // 4006381333931 (EAN-13) and 04006381333931 (GTIN-14) are the same number.
    shop.products = {product(" A1 ", "4006381333931"), product("B2", "]E0 ABC-12"), product("a1", "96385074"),
                     product("C3", "04006381333931"), product("5901234123457")};
    const auto byBarcode = [&](const QString& text) {
        const qsizetype at = shop.productKeys.withBarcode(shop.products, text);
        return at < 0 ? QStringLiteral("<none>") : shop.products[at].productCode;
    };
    const struct {
        QString text;
        QString byCode;     // productWithCode: the same code as typed, else the first of the key
        QString byBarcode;  // the first whose barcode has the key
    } cases[] = {
        {"A1", " A1 ", "<none>"},
        {"  a1", "a1", "<none>"},
        {"A 1", " A1 ", "<none>"},
        {"b2", "B2", "<none>"},
        {"4006381333931", "<none>", " A1 "},
        {"04006381333931", "<none>", " A1 "},   // the same GTIN: the first product wins
        {"\tabc-12", "<none>", "B2"},           // a barcode's normalised text
        {"00000096385074", "<none>", "a1"},     // EAN-8 as GTIN-14
        {"05901234123457", "5901234123457", "<none>"},  // a code that is a GTIN
        {"4006381333932", "<none>", "<none>"},  // a wrong check digit is no GTIN and no text match
        {"", "<none>", "<none>"},
        {"  ", "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codeOf(shop.productWithCode(c.text)), c.byCode) << c.text.toStdString();
        EXPECT_EQ(byBarcode(c.text), c.byBarcode) << c.text.toStdString();
    }
    EXPECT_EQ(shop.indexOfProductWithCode(QStringLiteral("C3")), 3);
    ProductKeyIndex::Buffers buffers;
    EXPECT_EQ(shop.productKeys.lastWithCode(shop.products, QStringLiteral(" A1"), buffers), 2);  // as the reports match
}

TEST(ProductKeyIndex, FollowsChangesOfTheListOutsideAnEditByItsStorage) {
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
}

// What the workspaces' edit path does around an edit: the index is told the
// edit's noted changes and answers at once as a pass over the list would,
// through random edits of every shape (a key changed in place included,
// which an index that only watched the list's storage missed).
TEST(ProductKeyIndex, FollowsNotedEditsAsAPassOverTheListWould) {
    std::mt19937 random(46);
    BusinessWorkspace shop;
    for (int i = 0; i < 40; ++i) shop.products.append(product(QStringLiteral("P%1").arg(i), QStringLiteral("B%1").arg(i)));
    ASSERT_EQ(codeOf(shop.productWithCode("P3")), "P3");
    int serial = 0;
    const auto code = [&] { return QStringLiteral("%1%2").arg(random() % 2 ? "p" : "P").arg(random() % 60); };
    const auto fresh = [&] { return product(code(), QStringLiteral("b%1").arg(++serial % 50)); };
    // The reference: the first product the text names, the same code as typed first.
    const auto expected = [&](const QString& text) {
        qsizetype first = -1;
        for (qsizetype i = 0; i < shop.products.size(); ++i) {
            if (!barcode_utils::barcodeMatchesAny(text, {shop.products[i].productCode})) continue;
            if (shop.products[i].productCode.trimmed() == text.trimmed()) return i;
            if (first < 0) first = i;
        }
        return first;
    };
    for (int round = 0; round < 300; ++round) {
        ListChanges changes;
        shop.productKeys.beginEdit(shop.products, changes);
        for (int step = 0, steps = 1 + int(random() % 4); step < steps; ++step) {
            const qsizetype size = shop.products.size();
            switch (random() % 5) {
            case 0:
                record_changes::prepend(shop.products, changes, fresh());
                break;
            case 1:
                shop.products.append(fresh());
                changes.noteAppended();
                break;
            case 2:
                if (size > 0) record_changes::replace(shop.products, changes, qsizetype(random() % size), fresh());
                break;
            case 3:
                if (size > 0) {
                    const qsizetype at = qsizetype(random() % size);
                    changes.noteRemoved(at, size);
                    shop.products.removeAt(at);
                }
                break;
            default:  // a stock change in place, as a sale makes
                if (size > 0) {
                    const qsizetype at = qsizetype(random() % size);
                    shop.products[at].stockQuantity += 1;
                    changes.noteReplaced(at, size);
                }
            }
            // During the edit: a product of the key, and one exactly when there is one.
            const QString looked = code();
            const qsizetype found = shop.indexOfProductWithCode(looked);
            ASSERT_EQ(found >= 0, expected(looked) >= 0) << "during edit " << round;
            if (found >= 0) {
                ASSERT_EQ(product_key::of(shop.products[found].productCode), product_key::of(looked)) << round;
            }
        }
        shop.productKeys.follow(shop.products, changes);
        // Every product of a key, as a duplicate check must see them.
        const auto allOf = [&](const QString& text, QString Product::*field) {
            QList<qsizetype> all;
            for (qsizetype i = 0; i < shop.products.size(); ++i)
                if (product_key::of(shop.products[i].*field) == product_key::of(text)) all.append(i);
            return all;
        };
        for (int probe = 0; probe < 20; ++probe) {
            const QString looked = code();
            ASSERT_EQ(shop.indexOfProductWithCode(looked), expected(looked)) << "after edit " << round;
            ASSERT_EQ(shop.productKeys.allWithCode(shop.products, looked), allOf(looked, &Product::productCode)) << round;
        }
        const QString barcode = QStringLiteral("b%1").arg(random() % 50);
        qsizetype firstOfBarcode = -1;
        for (qsizetype i = 0; i < shop.products.size() && firstOfBarcode < 0; ++i)
            if (product_key::of(shop.products[i].barcode) == product_key::of(barcode)) firstOfBarcode = i;
        ASSERT_EQ(shop.productKeys.withBarcode(shop.products, barcode), firstOfBarcode);
        ASSERT_EQ(shop.productKeys.allWithBarcode(shop.products, barcode), allOf(barcode, &Product::barcode)) << round;
    }
    EXPECT_TRUE(shop.productKeys.isBuiltFor(shop.products));  // followed, never built again
}

// An index built ahead on a worker is taken only for the list it was built from.
TEST(ProductKeyIndex, AnIndexBuiltAheadIsTakenOnlyForTheSameList) {
    BusinessWorkspace shop;
    for (int i = 0; i < 20; ++i) shop.products.append(product(QStringLiteral("P%1").arg(i)));
    ProductKeyIndex ahead;
    ahead.build(QList(shop.products));  // a copy sharing the storage, as a worker holds it
    shop.productKeys.adopt(ahead, shop.products);
    EXPECT_TRUE(shop.productKeys.isBuiltFor(shop.products));
    EXPECT_EQ(codeOf(shop.productWithCode("p7")), "P7");

    BusinessWorkspace other;
    other.products = {product("A"), product("B")};
    const QList<Product> workersCopy = other.products;
    ProductKeyIndex stale;
    stale.build(workersCopy);
    other.products[1] = product("Z");  // the list leaves the worker's storage
    other.productKeys.adopt(stale, other.products);
    EXPECT_FALSE(other.productKeys.isBuiltFor(other.products));
    EXPECT_EQ(codeOf(other.productWithCode("Z")), "Z");
    EXPECT_EQ(codeOf(other.productWithCode("B")), "<none>");
}

// An edit that puts in place a list made on a worker, with products added
// among the others (which the edit path cannot number), takes the index the
// worker built for that list; one built for another list is left.
TEST(ProductKeyIndex, AnEditTakesTheIndexBuiltForTheListItPutsInPlace) {
    for (const bool sameList : {true, false}) {
        SCOPED_TRACE(sameList ? "the list built for" : "another list");
        quorvel_app::WorkspacesState workspaces;
        BusinessWorkspace shop;
        shop.id = "b1";
        for (int i = 0; i < 20; ++i) shop.products.append(product(QStringLiteral("P%1").arg(i)));
        workspaces.setBusinesses({shop});
        workspaces.businessById("b1")->productKeys.prepare(workspaces.businessById("b1")->products);

        QList<Product> merged = workspaces.businessById("b1")->products;
        merged.insert(10, product("NEW"));
        ProductKeyIndex built;
        built.build(sameList ? merged : QList<Product>(merged.cbegin(), merged.cend()));
        workspaces.edit("b1", RecordKind::products, [&](BusinessWorkspace& b) {
            const QList<Product> before = std::exchange(b.products, std::move(merged));
            b.changes().products.merge(
                record_changes::alignByKey(before, b.products, [](const Product& p) { return p.productCode; }),
                before.size());
            b.productKeys.takeAtEditEnd(built);
        });
        const BusinessWorkspace& now = *workspaces.businessById("b1");
        EXPECT_EQ(now.productKeys.isBuiltFor(now.products), sameList);
        EXPECT_EQ(codeOf(now.productWithCode("new")), "NEW");
        EXPECT_EQ(codeOf(now.productWithCode("p15")), "P15");
    }
}

// A copy of a business takes its original's index along only while its list
// is the original's; the copy's own changes then leave the original's alone.
TEST(ProductKeyIndex, ACopiedIndexServesTheCopyOfTheSameList) {
    BusinessWorkspace shop;
    for (int i = 0; i < 20; ++i) shop.products.append(product(QStringLiteral("P%1").arg(i)));
    shop.productKeys.prepare(shop.products);

    BusinessWorkspace copy = shop;
    EXPECT_FALSE(copy.productKeys.isBuiltFor(copy.products));  // a copy starts without one
    copy.productKeys.copyFrom(shop.productKeys, copy.products);
    EXPECT_TRUE(copy.productKeys.isBuiltFor(copy.products));
    EXPECT_EQ(codeOf(copy.productWithCode("p7")), "P7");
    copy.products[3] = product("Z");  // the copy's list leaves the shared storage
    EXPECT_EQ(codeOf(copy.productWithCode("Z")), "Z");
    EXPECT_EQ(codeOf(shop.productWithCode("P3")), "P3");
    EXPECT_EQ(codeOf(shop.productWithCode("Z")), "<none>");

    BusinessWorkspace apart = shop;
    apart.products.append(product("Y"));
    apart.productKeys.copyFrom(shop.productKeys, apart.products);  // not the original's list: nothing taken
    EXPECT_FALSE(apart.productKeys.isBuiltFor(apart.products));
    EXPECT_EQ(codeOf(apart.productWithCode("Y")), "Y");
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

}  // namespace quorvel_app
