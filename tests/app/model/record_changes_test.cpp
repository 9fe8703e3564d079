// How a list from elsewhere (the cloud's copy) is found to differ from the
// one shown, and taken: record by record where few records changed, whole
// where most are new or changed.
#include "app/model/record_changes.h"
#include "app/model/product.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel_app;

QList<Product> productsOf(const QStringList& codes) {
    QList<Product> products;
    for (const QString& code : codes) {
        Product product;
        product.productCode = code;
        product.name = code;
        products.append(product);
    }
    return products;
}

QStringList codesOf(const QList<Product>& products) {
    QStringList codes;
    for (const Product& product : products) codes.append(product.productCode);
    return codes;
}

TEST(RecordChanges, ACopyIsTakenByRecordUnlessMostOfItIsNewOrChanged) {
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
        bool whole;
        qsizetype prepended = 0;
    };
    const QList<Case> cases{
        {"the same records", {"A", "B", "C"}, {"A", "B", "C"}, false},
        {"one added in front", {"A", "B", "C"}, {"N", "A", "B", "C"}, false, 1},
        {"as many added as kept", {"A", "B"}, {"N", "M", "A", "B"}, false, 2},
        {"more added than kept", {"A"}, {"N", "M", "A"}, true},
        {"all new (a first download)", {}, {"N", "M", "O"}, true},
        {"one replaced", {"A", "B", "C"}, {"A", "X", "C"}, false},
        {"most replaced", {"A", "B", "C"}, {"X", "Y", "C"}, true},
        {"shorter", {"A", "B", "C"}, {"A", "B"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Product> shown = productsOf(c.before);
        const QList<Product> cloud = productsOf(c.after);
        const ListChanges found = record_changes::differences(shown, cloud);
        EXPECT_EQ(found.isEmpty(), c.before == c.after);
        EXPECT_EQ(found.whole, c.whole);
        if (!c.whole) {
            EXPECT_EQ(found.front, c.prepended);
        }
        ListChanges noted;
        record_changes::takeDifferences(shown, noted, found, cloud);
        EXPECT_EQ(codesOf(shown), c.after);
        for (qsizetype i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].name, c.after[i]);
        EXPECT_EQ(noted.whole, c.whole);
    }
}

}  // namespace
