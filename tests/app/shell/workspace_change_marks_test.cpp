// The edit path keeps each business's change marks true: what an edit noted
// record by record is saved by record, anything else makes the list whole.
#include "app/offline/workspace_journal.h"
#include "app/shell/home/workspaces_state.h"

#include <gtest/gtest.h>

using namespace stallwick_app;

namespace {

BusinessWorkspace markedShop() {
    BusinessWorkspace shop;
    shop.id = QStringLiteral("b1");
    for (int i = 0; i < 10; ++i) shop.products.append(Product{.productCode = QStringLiteral("P%1").arg(i)});
    for (int i = 0; i < 4; ++i) shop.recentSales.append(SaleRecord{.saleId = QStringLiteral("S%1").arg(i)});
    return shop;
}

struct MarksCase {
    const char* name;
    RecordKinds kinds;
    std::function<void(BusinessWorkspace&)> change;
    bool whole;                   // the save must write the file whole
    QStringList productCodes{};   // else: the products it writes, front, back and replaced
    QList<qsizetype> positions{}; // the replaced positions among the earlier products
    bool rest = false;
};

TEST(WorkspaceChangeMarks, EachEditIsSavedByRecordOnlyWhenItNotedEveryRecord) {
    const QList<MarksCase> cases{
        {"a noted stock change", RecordKind::stock,
         [](BusinessWorkspace& b) {
             b.products[3].stockQuantity = 7;
             b.changes().products.noteReplaced(3, b.products.size());
         },
         false, {"P3"}, {3}},
        {"an unnoted stock change", RecordKind::stock, [](BusinessWorkspace& b) { b.products[3].stockQuantity = 7; },
         true},
        {"a change of a list the kinds do not name", RecordKind::customers,
         [](BusinessWorkspace& b) { b.products.removeLast(); }, true},
        {"more records than noted", RecordKind::products,
         [](BusinessWorkspace& b) {
             b.products << Product{} << Product{};
             b.changes().products.noteAppended();
         },
         true},
        {"the business assigned whole", kAllRecordKinds,
         [](BusinessWorkspace& b) {
             BusinessWorkspace copy = b;
             copy.products[0].name = "Other";
             b = copy;
         },
         true},
        {"settings only", RecordKind::settings, [](BusinessWorkspace& b) { b.name = "Renamed"; }, false, {}, {}, true},
        {"a product added in front, then changed, and another changed after it", RecordKind::stock,
         [](BusinessWorkspace& b) {
             b.products.prepend(Product{.productCode = "NEW"});
             b.changes().products.notePrepended();
             b.products[0].stockQuantity = 3;
             b.changes().products.noteReplaced(0, b.products.size());
             b.products[5].stockQuantity = 3;
             b.changes().products.noteReplaced(5, b.products.size());
         },
         false, {"NEW", "P4"}, {4}},
    };
    for (const MarksCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspacesState state;
        state.setBusinesses({markedShop()});
        workspace_journal::clearChanges(state.businesses());
        ASSERT_TRUE(state.edit("b1", c.kinds, c.change));
        const std::optional<QList<workspace_journal::BusinessChanges>> changes =
            workspace_journal::takeChanges(state.businesses());
        EXPECT_EQ(!changes, c.whole);
        EXPECT_TRUE(state.businesses().first().changes().isEmpty());  // taken either way
        if (!changes) continue;
        ASSERT_EQ(changes->size(), 1);
        const workspace_journal::BusinessChanges& taken = changes->first();
        QStringList codes;
        for (const Product& p : taken.products.front) codes.append(p.productCode);
        for (const Product& p : taken.products.back) codes.append(p.productCode);
        QList<qsizetype> positions;
        for (const auto& [position, p] : taken.products.replaced) {
            codes.append(p.productCode);
            positions.append(position);
        }
        EXPECT_EQ(codes, c.productCodes);
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(taken.rest.has_value(), c.rest);
        EXPECT_TRUE(taken.sales.isEmpty());
    }
}

TEST(WorkspaceChangeMarks, MarksGatherOverEditsUntilASaveTakesThem) {
    WorkspacesState state;
    state.setBusinesses({markedShop()});
    workspace_journal::clearChanges(state.businesses());
    // Two sales, each noting what it added; an edit that turns out to change
    // nothing notes nothing.
    for (const char* id : {"new-1", "new-2"})
        state.edit("b1", RecordKind::sales, [&](BusinessWorkspace& b) {
            b.recentSales.prepend(SaleRecord{.saleId = id});
            b.changes().sales.notePrepended();
        });
    EXPECT_FALSE(state.editIfChanged("b1", RecordKind::sales, [](BusinessWorkspace&) { return false; }));
    std::optional<QList<workspace_journal::BusinessChanges>> changes = workspace_journal::takeChanges(state.businesses());
    ASSERT_TRUE(changes && changes->size() == 1);
    const workspace_journal::ListPatch<SaleRecord>& sales = changes->first().sales;
    ASSERT_EQ(sales.front.size(), 2);
    EXPECT_EQ(sales.front[0].saleId, "new-2");
    EXPECT_EQ(sales.baseSize, 4);
    EXPECT_TRUE(changes->first().products.isEmpty());
    EXPECT_EQ(workspace_journal::takeChanges(state.businesses())->size(), 0);
}

}  // namespace
