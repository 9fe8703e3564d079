// The edit path keeps each business's change marks true: what an edit noted
// record by record is saved by record, anything else makes the list whole.
#include "app/firebase/snapshot_merges.h"
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_journal.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/json.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QFile>

#include <gtest/gtest.h>

using quorvel_app::offline::WorkspaceCache;
using namespace quorvel_app;
using testing_support::runTask;

namespace {

// Products P0 to P9 and sales S0 to S3, with code and position alike, so an expected position can
// be read off the code. There are no customers or expenses, so any that turn up in the changes
// came from the edit.
quorvel_app::BusinessWorkspace markedShop() {
    quorvel_app::BusinessWorkspace shop;
    shop.id = QStringLiteral("b1");
    for (int i = 0; i < 10; ++i) shop.products.append(quorvel_app::Product{.productCode = QStringLiteral("P%1").arg(i)});
    for (int i = 0; i < 4; ++i) shop.recentSales.append(quorvel_app::SaleRecord{.saleId = QStringLiteral("S%1").arg(i)});
    return shop;
}

// One edit and what a save must then take from it. An unnoted change of products makes the whole
// file be written, while an unnoted change of customers or expenses only puts that list into the
// rest, so a case can expect a rest without expecting a whole write.
struct MarksCase {
    const char* name;
    // What the edit declares it touches. It need not agree with what the change does; several
    // cases differ on purpose.
    quorvel_app::RecordKinds kinds;
    std::function<void(quorvel_app::BusinessWorkspace&)> change;
    bool whole;                   // the save must write the file whole
    QStringList productCodes{};   // else: the products it writes, front, back and replaced
    QList<qsizetype> positions{}; // the replaced positions among the earlier products
    bool rest = false;
    QStringList customerIds{};    // the customers it writes by record
    bool customersInRest = false; // the rest carries the customers whole
};

TEST(WorkspaceChangeMarks, EachEditIsSavedByRecordOnlyWhenItNotedEveryRecord) {
    const QList<MarksCase> cases{
        {"a noted stock change", quorvel_app::RecordKind::stock,
         [](quorvel_app::BusinessWorkspace& b) {
             b.products[3].stockQuantity = 7;
             // The second argument is the length of the list at the time of the note, which lets
             // the marks relate the position to the list as last saved.
             b.changes().products.noteReplaced(3, b.products.size());
         },
         false, {"P3"}, {3}},
        {"an unnoted stock change", quorvel_app::RecordKind::stock, [](quorvel_app::BusinessWorkspace& b) { b.products[3].stockQuantity = 7; },
         true},
        {"a change of a list the kinds do not name", quorvel_app::RecordKind::customers,
         [](quorvel_app::BusinessWorkspace& b) { b.products.removeLast(); }, true},
        {"more records than noted", quorvel_app::RecordKind::products,
         [](quorvel_app::BusinessWorkspace& b) {
             // Two products come in but one is noted: 10 saved plus 1 noted makes 11, while the
             // list holds 12. The marks cannot account for the list, so it must be written whole.
             b.products << quorvel_app::Product{} << quorvel_app::Product{};
             b.changes().products.noteAppended();
         },
         true},
        {"the business assigned whole", quorvel_app::kAllRecordKinds,
         [](quorvel_app::BusinessWorkspace& b) {
             // The renamed product travels inside a copy and is noted nowhere, so there is no
             // record to save it by, even though the kinds name every list.
             quorvel_app::BusinessWorkspace copy = b;
             copy.products[0].name = "Other";
             b = copy;
         },
         true},
        {"settings only", quorvel_app::RecordKind::settings, [](quorvel_app::BusinessWorkspace& b) { b.name = "Renamed"; }, false, {}, {}, true},
        {"a product added in front, then changed, and another changed after it", quorvel_app::RecordKind::stock,
         [](quorvel_app::BusinessWorkspace& b) {
             b.products.prepend(quorvel_app::Product{.productCode = "NEW"});
             b.changes().products.notePrepended();
             b.products[0].stockQuantity = 3;
             // Position 0 is the product just put in front, which is not in the saved list. Its
             // new stock goes out with the front record, and no replacement is expected for it.
             b.changes().products.noteReplaced(0, b.products.size());
             b.products[5].stockQuantity = 3;
             // Positions are those of the list as it stands now. With one product in front,
             // position 5 holds P4, so the save must name it by its earlier position, 4.
             b.changes().products.noteReplaced(5, b.products.size());
         },
         false, {"NEW", "P4"}, {4}},
        {"a customer added", quorvel_app::RecordKind::customers,
         [](quorvel_app::BusinessWorkspace& b) {
             // Changes the list and its marks in one call, so the two cannot get out of step.
             quorvel_app::record_changes::prepend(b.customers, b.changes().customers, quorvel_app::Customer{.id = "C1"});
         },
         false, {}, {}, false, {"C1"}},
        {"a customer added without a note", quorvel_app::RecordKind::customers,
         [](quorvel_app::BusinessWorkspace& b) { b.customers.prepend(quorvel_app::Customer{.id = "C1"}); }, false, {}, {}, true, {}, true},
        {"a customer added under the settings' kind", quorvel_app::RecordKind::settings,
         [](quorvel_app::BusinessWorkspace& b) { b.customers.prepend(quorvel_app::Customer{.id = "C1"}); }, false, {}, {}, true, {}, true},
        {"an expense added beside a noted customer", quorvel_app::RecordKind::customers | quorvel_app::RecordKind::expenses,
         [](quorvel_app::BusinessWorkspace& b) {
             quorvel_app::record_changes::prepend(b.customers, b.changes().customers, quorvel_app::Customer{.id = "C1"});
             // Left without a note on purpose: the expenses must then go with the rest, while the
             // customer beside them is still saved by record and stays out of it.
             b.expenses().prepend(quorvel_app::ExpenseRecord{.id = "E1", .amount = 3.0});
         },
         false, {}, {}, true, {"C1"}},
    };
    for (const MarksCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspacesState state;
        state.setBusinesses({markedShop()});
        // Makes the shop as just set the saved baseline, so that what is taken below comes from
        // the edit alone.
        offline::workspace_journal::clearChanges(state.businesses());
        ASSERT_TRUE(state.edit("b1", c.kinds, c.change));
        // Empty optional: at least one business cannot be saved by record and the file must be
        // written whole. Otherwise the list has one entry for each business that changed.
        const std::optional<QList<offline::workspace_journal::BusinessChanges>> changes =
            offline::workspace_journal::takeChanges(state.businesses());
        EXPECT_EQ(!changes, c.whole);
        EXPECT_TRUE(state.businesses().first().changes().isEmpty());  // taken either way
        if (!changes) continue;
        ASSERT_EQ(changes->size(), 1);
        const offline::workspace_journal::BusinessChanges& taken = changes->first();
        // Gathered in the order front, back, replaced, which is the order the cases list their
        // codes in. For the case with NEW and P4 this gives NEW from the front and P4 from the
        // replaced ones.
        QStringList codes;
        for (const quorvel_app::Product& p : taken.products.front) codes.append(p.productCode);
        for (const quorvel_app::Product& p : taken.products.back) codes.append(p.productCode);
        QList<qsizetype> positions;
        for (const auto& [position, p] : taken.products.replaced) {
            codes.append(p.productCode);
            positions.append(position);
        }
        EXPECT_EQ(codes, c.productCodes);
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(taken.rest.has_value(), c.rest);
        // No case here touches a sale, so a sale in the patch would mean that marks of one list
        // leak into another.
        EXPECT_TRUE(taken.sales.isEmpty());
        QStringList customerIds;
        for (const quorvel_app::Customer& customer : taken.customers.front) customerIds.append(customer.id);
        EXPECT_EQ(customerIds, c.customerIds);
        // The rest is a map of the business's fields. It has a customers list only when that list
        // could not be saved by record.
        EXPECT_EQ(taken.rest && taken.rest->value("customers").isList(), c.customersInRest);
    }
}

// An edit that notes some records and changes another in place, or changes
// a record of a list it neither names nor notes, would lose that change from
// the journal and the cloud save alike. Where edits are checked (debug builds
// and every test) such an edit stops the program, naming the record.
TEST(WorkspaceChangeMarksDeathTest, AnEditThatChangesARecordItDidNotNoteIsCaughtByName) {
    // In this style the child process starts the test program afresh and runs up to the death
    // statement, instead of going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        quorvel_app::RecordKinds kinds;
        std::function<void(quorvel_app::BusinessWorkspace&)> change;
        // A regular expression looked for in what the dying process writes to its error output.
        const char* named;
    } cases[] = {
        {"a product changed beside a noted one", quorvel_app::RecordKind::stock,
         [](quorvel_app::BusinessWorkspace& b) {
             b.products[3].stockQuantity = 7;
             b.changes().products.noteReplaced(3, b.products.size());
             // The note above covers position 3 only, and the list's length is unchanged, so
             // comparing counts would not reveal this second change.
             b.products[5].stockQuantity = 7;
         },
         "changed product \"P5\" .* at 5 of products without noting it"},
        {"a sale changed under kinds that do not name sales", quorvel_app::RecordKind::settings,
         [](quorvel_app::BusinessWorkspace& b) { b.recentSales[1].amount = 9.0; },
         "changed sale \"S1\" at 1 of recentSales"},
        {"a product moved by a sale put in front without a note", quorvel_app::RecordKind::sales | quorvel_app::RecordKind::stock,
         [](quorvel_app::BusinessWorkspace& b) {
             quorvel_app::record_changes::prepend(b.recentSales, b.changes().sales, quorvel_app::SaleRecord{.saleId = "new"});
             // Stock is among the kinds, and an unnoted stock change alone merely makes the list
             // whole. Here the edit has noted its sale, so its silent change of a product has to
             // be caught.
             b.products[0].stockQuantity -= 1;
         },
         "changed product \"P0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so the state is built inside it and the stopped
        // edit leaves nothing behind for the next case.
        EXPECT_DEATH(
            {
                WorkspacesState state;
                state.setBusinesses({markedShop()});
                state.edit("b1", c.kinds, c.change);
            },
            c.named);
    }
}

// Marks belong to the business and not to a single edit, so a save that comes after several edits
// takes them all at once, and the next save starts from nothing.
TEST(WorkspaceChangeMarks, MarksGatherOverEditsUntilASaveTakesThem) {
    WorkspacesState state;
    state.setBusinesses({markedShop()});
    offline::workspace_journal::clearChanges(state.businesses());
    // Two sales, each noting what it added; an edit that turns out to change
    // nothing notes nothing.
    for (const char* id : {"new-1", "new-2"})
        state.edit("b1", quorvel_app::RecordKind::sales, [&](quorvel_app::BusinessWorkspace& b) {
            b.recentSales.prepend(quorvel_app::SaleRecord{.saleId = id});
            b.changes().sales.notePrepended();
        });
    // The false from the change is passed on to the caller, and the edit leaves no mark that could
    // force a needless save.
    EXPECT_FALSE(state.editIfChanged("b1", quorvel_app::RecordKind::sales, [](quorvel_app::BusinessWorkspace&) { return false; }));
    std::optional<QList<offline::workspace_journal::BusinessChanges>> changes = offline::workspace_journal::takeChanges(state.businesses());
    ASSERT_TRUE(changes && changes->size() == 1);
    const offline::workspace_journal::ListPatch<quorvel_app::SaleRecord>& sales = changes->first().sales;
    ASSERT_EQ(sales.front.size(), 2);
    // The front is in list order, newest first: new-2 was put ahead of new-1.
    EXPECT_EQ(sales.front[0].saleId, "new-2");
    // The length before both edits, not between them: 4 saved sales with 2 in front make the 6 now
    // in the list.
    EXPECT_EQ(sales.baseSize, 4);
    EXPECT_TRUE(changes->first().products.isEmpty());
    // A list with no entries, as opposed to an empty optional: nothing is left to save, and no
    // whole write is asked for.
    EXPECT_EQ(offline::workspace_journal::takeChanges(state.businesses())->size(), 0);
}

// One kind of change an edit makes, as the program's edits make it.
struct RoundTripCase {
    const char* name;
    quorvel_app::RecordKinds kinds;
    // Runs twice on the same shop, so a change that needs a fresh id or a target that still exists
    // works it out from the current list sizes.
    std::function<void(quorvel_app::BusinessWorkspace&)> change;
    bool journalled = true;  // saved by record, not whole
    // The journal carries the customers or expenses it did not change: a
    // list the edit did not note is written whole with the rest.
    bool listsInRest = false;
};

quorvel_app::Product roundTripProduct(const QString& code) { return quorvel_app::Product{.name = "Item " + code, .productCode = code}; }

// Each list has several records, so that edits can fall in the middle and leave others untouched.
// The names ending in 3 of the customers and expenses matter: the round trip looks for them in the
// journal as a sign that a whole list was written.
quorvel_app::BusinessWorkspace roundTripShop() {
    quorvel_app::BusinessWorkspace shop{.id = "b1", .name = "Shop", .currency = "GHS"};
    for (int i = 0; i < 12; ++i) shop.products.append(roundTripProduct(QStringLiteral("P%1").arg(i)));
    for (int i = 0; i < 5; ++i) shop.recentSales.append(quorvel_app::SaleRecord{.saleId = QStringLiteral("S%1").arg(i), .amount = 1.0});
    // Delta and timestamp both grow with the position, so entries that changed places would not
    // compare equal.
    for (int i = 0; i < 6; ++i)
        shop.auditLog.append(quorvel_app::InventoryAuditEntry{.productCode = QStringLiteral("P%1").arg(i), .delta = i,
                                                 .timestamp = rt::DateTime::utc(1'741'000'000'000'000 + i)});
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i);
        shop.customers.append(quorvel_app::Customer{.id = "C" + n, .name = "Customer " + n});
        shop.expenses().append(quorvel_app::ExpenseRecord{.id = "E" + n, .description = "Power " + n, .amount = 10.0 + i,
                                             .createdAt = rt::DateTime::utc(1'741'000'000'000'000 + i)});
    }
    shop.ownerWithdrawals().append(quorvel_app::OwnerWithdrawalRecord{.id = "W0", .amount = 40.0});
    return shop;
}

// Each change below is made as the program's edit of it makes it.
// The point of sale's new customer; one the cloud refused is taken out again.
void addCustomer(quorvel_app::BusinessWorkspace& b, const QString& id) {
    quorvel_app::record_changes::prepend(b.customers, b.changes().customers, quorvel_app::Customer{.id = id, .name = "Kofi " + id});
}
// The mark and the removal go together for each match. Taking out a customer added since the last
// save has to cancel its addition, not record the removal of a saved record.
void takeOutCustomer(quorvel_app::BusinessWorkspace& b, const QString& id) {
    quorvel_app::record_changes::removeIf(b.customers, b.changes().customers, [&](const quorvel_app::Customer& c) { return c.id == id; });
}
// A sale on credit: the sale ahead of the others, its product's stock and audit entry.
void sellOnCredit(quorvel_app::BusinessWorkspace& b) {
    // The reference comes from the number of sales, so two runs on five sales give R-5 and R-6 and
    // the sale ids stay distinct.
    quorvel_app::ReceiptData receipt{.reference = "R-" + QString::number(b.recentSales.size()), .paymentMethod = "Credit Sale",
                        .customerName = "Customer 1", .total = 30.0, .amountPaid = 5.0};
    b.products[4].stockQuantity -= 1;
    // Products are only replaced here, never added, so position 4 is P4 on both runs.
    b.changes().products.noteReplaced(4, b.products.size());
    b.auditLog.prepend(quorvel_app::InventoryAuditEntry{.productCode = "P4", .delta = -1, .timestamp = rt::DateTime::utc(0)});
    b.changes().auditLog.notePrepended();
    quorvel_app::record_changes::prepend(b.recentSales, b.changes().sales,
                            quorvel_app::SaleRecord{.saleId = "credit-" + receipt.reference, .amount = 30.0,
                                       .timestamp = rt::DateTime::utc(1'741'000'000'000'000), .receipt = receipt});
}
// A customer's later payment against the sale at `index`.
void payOnCredit(quorvel_app::BusinessWorkspace& b, qsizetype index) {
    const quorvel_app::SaleRecord& sale = b.recentSales.at(index);
    // Numbered by the payments already there: pay-0 on the first run and pay-1 on the second, so
    // both must still be on the sale when it is read back.
    const quorvel_app::CreditPaymentRecord payment{.id = "pay-" + QString::number(sale.creditPayments.size()), .amount = 5.0};
    // A changed copy is made first and then put in place of the old record, so the list is written
    // and marked in a single step.
    const quorvel_app::SaleRecord paid = sale.copyWith({.creditPayments = sale.creditPayments + QList{payment}});
    quorvel_app::record_changes::replace(b.recentSales, b.changes().sales, index, paid);
}
// The expense book's deletion, and its undo when the cloud refused it.
void removeExpense(quorvel_app::BusinessWorkspace& b, const QString& id) {
    for (qsizetype i = 0; i < b.expenses().size(); ++i)
        if (b.expenses()[i].id == id) {
            // Noted before the removal, because position and length are those of the list that
            // still holds the record.
            b.changes().expenses.noteRemoved(i, b.expenses().size());
            b.expenses().removeAt(i);
            // Leaves at once, as the positions after i have moved. With an unknown id the loop
            // ends with nothing changed or noted.
            return;
        }
}
// An older page from the cloud: one customer changed, one new, and an expense.
void mergeOlderPages(quorvel_app::BusinessWorkspace& b) {
    QSet<QString> olderLoaded;
    // Taken before either merge and used in both. With 4 customers the first run renames C2 to
    // \"Renamed 4\" and adds old-4; with 5 the second renames it again and adds old-5.
    const QString n = QString::number(b.customers.size());
    quorvel_app::firebase::snapshot_merges::mergeOlderPage(b, "customers",
                                                             rt::List{quorvel_app::Customer{.id = "C2", .name = "Renamed " + n}.toMap(),
                                             quorvel_app::Customer{.id = "old-" + n, .name = "Older"}.toMap()},
                                    olderLoaded);
    quorvel_app::firebase::snapshot_merges::mergeOlderPage(b, "expenses",
                                                             rt::List{quorvel_app::ExpenseRecord{.id = "old-" + n, .amount = 7.0}.toMap()}, olderLoaded);
}

bool isCode(const quorvel_app::Product& product, const char* code) { return product.productCode == QLatin1String(code); }

// The cloud's catalogue merged in its order: a new product in the middle, the
// first one renamed to the end, one gone and one repriced; compared by code.
void mergeCloudCatalogue(quorvel_app::BusinessWorkspace& b) {
    // Works on a copy so that the old list stays whole for the comparison. From P0 to P11 the
    // first run gives P1, P2, P4, P5, MID12, P6 to P11, then P0: MID12 goes in at 6, P0 moves to
    // the end, P3 is dropped, and the price rise at 4 falls on MID12.
    QList<quorvel_app::Product> merged = b.products;
    const QString n = QString::number(b.products.size());
    merged.insert(merged.size() / 2, roundTripProduct("MID" + n));
    quorvel_app::Product renamed = merged.takeFirst();
    renamed.name = "Zz " + n;
    merged.append(renamed);
    merged.removeAt(2);
    merged[4].sellingPrice += 1.0;
    // Puts the merged list in place and hands back the old one, which is what the positions of the
    // comparison refer to.
    const QList<quorvel_app::Product> before = std::exchange(b.products, merged);
    // Pairs products by code and not by position, so one that moved or was renamed is still known
    // as the same product.
    const quorvel_app::ListChanges found = quorvel_app::record_changes::alignByKey(
        before, b.products, [](const quorvel_app::Product& product) { return product.productCode; });
    // Joins these changes to marks left by earlier edits instead of replacing them. The earlier
    // length is needed to carry the new positions back through those marks.
    b.changes().products.merge(found, before.size());
}

// One text for the whole business, so a single comparison covers every field that toMap writes,
// the order of the lists included.
QString storedForm(const quorvel_app::BusinessWorkspace& business) {
    return QString::fromUtf8(rt::json::encodeWithDatesAsUtcText(business.toMap()));
}

// Each kind of change is saved by record where its edit noted it, and reads
// back as it was written: through the journal, and again after a whole write.
TEST(WorkspaceChangeMarks, EveryKindOfChangeReadsBackAsWritten) {
    const QList<RoundTripCase> cases{
        {"a product registered", quorvel_app::RecordKind::products | quorvel_app::RecordKind::stock | quorvel_app::RecordKind::auditLog,
         [](quorvel_app::BusinessWorkspace& b) {
             b.products.prepend(roundTripProduct("NEW"));
             b.changes().products.notePrepended();
             b.auditLog.prepend(quorvel_app::InventoryAuditEntry{.productCode = "NEW", .timestamp = rt::DateTime::utc(0)});
             b.changes().auditLog.notePrepended();
         }},
        {"a product in the middle edited", quorvel_app::RecordKind::products,
         [](quorvel_app::BusinessWorkspace& b) { quorvel_app::record_changes::replace(b.products, b.changes().products, 6, roundTripProduct("P6b")); }},
        {"a product in the middle deleted", quorvel_app::RecordKind::products,
         [](quorvel_app::BusinessWorkspace& b) {
             // On the second run position 5 holds P6, which had moved up. The marks must carry 5
             // of 11 back to position 6 of the saved 12, or the wrong product would be gone after
             // reading back.
             b.changes().products.noteRemoved(5, b.products.size());
             b.products.removeAt(5);
         }},
        {"products deleted around an edited one and a new one", quorvel_app::RecordKind::products,
         [](quorvel_app::BusinessWorkspace& b) {
             b.products.prepend(roundTripProduct("NEW"));
             b.changes().products.notePrepended();
             // With NEW in front, position 4 holds P3. The removal below then takes NEW, P2, P4
             // and P11, leaving P0, P1, P3b, P5 and so on, so position 3 in the last replacement
             // is P5. Each step has to be understood in the positions the one before it left.
             quorvel_app::record_changes::replace(b.products, b.changes().products, 4, roundTripProduct("P3b"));
             quorvel_app::record_changes::removeIf(b.products, b.changes().products, [](const quorvel_app::Product& p) {
                 return isCode(p, "NEW") || isCode(p, "P2") || isCode(p, "P4") || isCode(p, "P11");
             });
             quorvel_app::record_changes::replace(b.products, b.changes().products, 3, roundTripProduct("P5b"));
         }},
        {"a deleted product put back in its place", quorvel_app::RecordKind::products,
         [](quorvel_app::BusinessWorkspace& b) { b.products.insert(3, roundTripProduct("BACK")); }, false},
        {"a sale's payment and a return's audit entries", quorvel_app::RecordKind::sales | quorvel_app::RecordKind::auditLog,
         [](quorvel_app::BusinessWorkspace& b) {
             quorvel_app::SaleRecord paid = b.recentSales[2];
             paid.amount = 9.0;
             quorvel_app::record_changes::replace(b.recentSales, b.changes().sales, 2, paid);
             // The second run removes whatever is at 3 by then, which is the entry that began at
             // 4.
             quorvel_app::record_changes::removeOne(b.auditLog, b.changes().auditLog, b.auditLog.at(3));
         }},
        {"the cloud's sales merged: one new, one changed", quorvel_app::RecordKind::sales,
         [](quorvel_app::BusinessWorkspace& b) {
             // Merged in a copy as a cloud answer would be, then compared with the old list. The
             // new sale's id comes from the list length, cloud-5 and then cloud-6, so the second
             // merge adds a sale of its own.
             QList<quorvel_app::SaleRecord> merged = b.recentSales;
             merged[3].amount += 1.0;
             merged.prepend(quorvel_app::SaleRecord{.saleId = "cloud-" + QString::number(merged.size()), .amount = 2.0});
             const QList<quorvel_app::SaleRecord> before = std::exchange(b.recentSales, merged);
             // Finds the additions and changes by comparing the two lists, so the merge itself
             // need not note anything.
             quorvel_app::record_changes::noteDifferences(b.changes().sales, before, b.recentSales);
         }},
        {"the cloud's products merged, one fewer", quorvel_app::RecordKind::products,
         [](quorvel_app::BusinessWorkspace& b) {
             QList<quorvel_app::Product> merged = b.products;
             merged.removeAt(2);
             const QList<quorvel_app::Product> before = std::exchange(b.products, merged);
             quorvel_app::record_changes::noteDifferences(b.changes().products, before, b.products);
         }},
        {"categories only", quorvel_app::RecordKind::products,
         [](quorvel_app::BusinessWorkspace& b) {
             b.customCategories.append("Snacks");
             // Categories belong to no record list, so there is no position to note. This flag is
             // what has them saved, and customers and expenses must not be drawn in with them.
             b.changes().rest = true;
         }},
        {"a customer added without a note", quorvel_app::RecordKind::customers,
         [](quorvel_app::BusinessWorkspace& b) { b.customers.prepend(quorvel_app::Customer{.id = "C9", .name = "Kofi"}); }, true, true},
        {"a customer added", quorvel_app::RecordKind::customers,
         [](quorvel_app::BusinessWorkspace& b) { addCustomer(b, "N" + QString::number(b.customers.size())); }},
        {"a customer added and taken out again", quorvel_app::RecordKind::customers,
         [](quorvel_app::BusinessWorkspace& b) {
             addCustomer(b, "N");
             takeOutCustomer(b, "N");
             // N has come and gone, so the length is 4 and C1 is taken out; on the second run it
             // is 3 and C0 goes.
             takeOutCustomer(b, "C" + QString::number(b.customers.size() - 3));
         }},
        {"a sale on credit", quorvel_app::RecordKind::sales | quorvel_app::RecordKind::stock | quorvel_app::RecordKind::auditLog,
         [](quorvel_app::BusinessWorkspace& b) { sellOnCredit(b); }},
        {"a customer's payment against a credit sale", quorvel_app::RecordKind::sales,
         [](quorvel_app::BusinessWorkspace& b) { payOnCredit(b, 3); }},
        {"an expense and an owner withdrawal added", quorvel_app::RecordKind::expenses,
         [](quorvel_app::BusinessWorkspace& b) {
             const QString n = QString::number(b.expenses().size());
             quorvel_app::record_changes::prepend(b.expenses(), b.changes().expenses,
                                     quorvel_app::ExpenseRecord{.id = "X" + n, .description = "Rent", .amount = 90.0});
             quorvel_app::record_changes::prepend(b.ownerWithdrawals(), b.changes().ownerWithdrawals,
                                     quorvel_app::OwnerWithdrawalRecord{.id = "WX" + n, .amount = 15.0, .reason = "Fees"});
         }},
        {"an expense deleted", quorvel_app::RecordKind::expenses,
         [](quorvel_app::BusinessWorkspace& b) { removeExpense(b, "E" + QString::number(b.expenses().size() - 2)); }},
        {"a deleted expense put back in its place", quorvel_app::RecordKind::expenses,
         [](quorvel_app::BusinessWorkspace& b) {
             const quorvel_app::ExpenseRecord gone = b.expenses().at(1);
             removeExpense(b, gone.id);
             // Putting a record back in the middle is noted, yet it cannot be expressed as front,
             // back or replaced records. The expenses therefore go whole with the rest, while the
             // workspace file itself stays untouched.
             quorvel_app::record_changes::insert(b.expenses(), b.changes().expenses, 1, gone);
         },
         true, true},
        {"the cloud's catalogue merged in its order", quorvel_app::RecordKind::products | quorvel_app::RecordKind::stock,
         [](quorvel_app::BusinessWorkspace& b) { mergeCloudCatalogue(b); }},
        {"older pages of customers and expenses merged", quorvel_app::RecordKind::customers | quorvel_app::RecordKind::expenses,
         [](quorvel_app::BusinessWorkspace& b) { mergeOlderPages(b); }},
        {"the settings with a customer added", quorvel_app::RecordKind::settings | quorvel_app::RecordKind::customers,
         [](quorvel_app::BusinessWorkspace& b) {
             b.name += " and Sons";
             b.changes().rest = true;
             // Noted as a record, so the customers must stay out of the rest even though the new
             // name sends the rest along.
             addCustomer(b, "S" + QString::number(b.customers.size()));
         }},
    };
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{1'741'338'902'123'000};
    offline::FileWorkspaceStore store;
    int serial = 0;
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A user for each case, so that no case reads the file or journal another one left in the
        // shared store.
        const QString user = QStringLiteral("uid-round-trip-%1").arg(++serial);
        WorkspaceCache cache{store, clock};
        WorkspacesState state;
        state.setBusinesses({roundTripShop()});
        // Puts a complete file on disk for the later save to build on; its bytes are kept below to
        // tell whether that save rewrote it.
        runTask(cache.saveWorkspacesInBackground(user, state.businesses(), false));
        const QByteArray file = [&] {
            QFile f(store.fileFor(user));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Two edits of the same kind, so that the second's positions go
        // through the first's.
        ASSERT_TRUE(state.edit("b1", c.kinds, c.change));
        ASSERT_TRUE(state.edit("b1", c.kinds, c.change));
        // Both edits are saved together, as edits made shortly after one another would be.
        runTask(cache.saveWorkspacesInBackground(user, state.businesses(), true));
        QFile written(store.fileFor(user));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // Byte for byte the same file means that the changes went to the journal alone; a case
        // that cannot be saved by record must have changed it.
        EXPECT_EQ(written.readAll() == file, c.journalled);
        written.close();
        QFile journal(store.fileFor(WorkspaceCache::journalKey(user)));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        const QByteArray journalled = journal.readAll();
        // No case touches these two names, so they can be in the journal only if their list was
        // written whole. This catches a save that is correct but carries far more than the edit
        // changed.
        EXPECT_EQ(journalled.contains("Customer 3") || journalled.contains("Power 3"), c.listsInRest);
        const QString expected = storedForm(state.businesses().first());
        // A new cache for each reading, so the answer comes from the files and not from what the
        // writing cache remembers. A failed load, or any number of businesses but one, gives an
        // empty text that cannot equal the expected one.
        const auto reopened = [&] {
            WorkspaceCache reader{store, clock};
            const std::optional<offline::CachedWorkspaces> read = runTask(reader.loadWorkspaces(user, quorvel_app::kLightThemeAccent));
            return read && read->businesses.size() == 1 ? storedForm(read->businesses.first()) : QString();
        };
        EXPECT_EQ(reopened(), expected);
        offline::workspace_journal::clearChanges(state.businesses());
        // With the marks cleared, this writes the business as it stands. The reading after it must
        // not apply the earlier journal a second time, which would, for instance, bring added
        // records in twice.
        runTask(cache.saveInBackground(user, WorkspaceCache::snapshotOf(state.businesses()), true));
        EXPECT_EQ(reopened(), expected);
    }
}

}  // namespace
