/*
 * Checks how expenses and owner withdrawals are composed from typed text, saved, undone and added
 * up for the page. Composing returns either an error or a record; adding or removing changes the
 * active business first and then waits for the save. The tests script that save's answer through
 * saveResults, look at the state halfway through it with the duringSave hook, and read what was
 * sent from saved. The fake clock stands still, so id stamps and dates can be compared exactly.
 */
#include "app/backoffice/expense_book.h"

#include "tests/support/record_id_matchers.h"
#include "tests/app/backoffice/backoffice_world.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace quorvel_app::backoffice {

using backoffice_testing::BackofficeWorld;
using testing_support::runTask;

namespace {

// Half past midnight local time, so the local and the UTC date can differ: on a device three hours
// ahead of UTC, this moment is still 21:30 on 6 March in UTC. A day worked out from UTC would then
// miscount today's figures.
const rt::DateTime kNow = rt::DateTime::fromLocalFields(2025, 3, 7, 0, 30);

class ExpenseBookTest : public ::testing::Test {
protected:
    // The declaration order matters: world is built from clock, and book from world's services, so
    // each must come after what it is built from.
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    BackofficeWorld world{clock};
    ExpenseBook book{world.services()};

    ExpenseRecord expense(const char* id, double amount, const char* paidFrom, rt::DateTime at = kNow) {
        ExpenseRecord e;
        e.id = id;
        e.description = id;
        e.amount = amount;
        e.paidFrom = paidFrom;
        e.createdAt = at;
        return e;
    }
};

TEST_F(ExpenseBookTest, TheFormsAnswerWithTheirFirstProblem) {
    struct Case {
        const char* description;
        const char* amount;
        QString error;
    };
    // An amount has to be a finite number above zero. Infinity has a row of its own because it
    // would pass a plain test for greater than zero.
    const Case expenseCases[] = {
        {"   ", "abc", expense_rules::kEnterDescription},  // the description comes first
        {"Rent", "0", expense_rules::kEnterAmount},
        {"Rent", "-5", expense_rules::kEnterAmount},
        {"Rent", "lots", expense_rules::kEnterAmount},
        {"Rent", "Infinity", expense_rules::kEnterAmount},
        {"Rent", "", expense_rules::kEnterAmount},
    };
    for (const Case& c : expenseCases) {
        const auto composed = book.composeExpense({.description = c.description, .amountText = c.amount});
        EXPECT_EQ(composed.error, c.error) << c.description << " / " << c.amount;
        EXPECT_FALSE(composed.record);
    }
    // A withdrawal with nothing filled in says only what is wrong with the amount.
    EXPECT_EQ(book.composeWithdrawal({}).error, expense_rules::kEnterAmount);
    EXPECT_EQ(book.composeWithdrawal({.amountText = "5"}).error, expense_rules::kEnterRecipient);
    EXPECT_EQ(book.composeWithdrawal({.amountText = "5", .recipient = "Owner"}).error, expense_rules::kEnterReason);

    // The comma groups thousands, giving 1250.5, and the spaces around the description are
    // trimmed. 1250.5 has an exact binary form, so EXPECT_EQ on the double is sound.
    const auto expense = book.composeExpense(
        {.category = "Utilities", .description = "  Power ", .amountText = "1,250.50", .paymentMethod = "M-Pesa"});
    ASSERT_TRUE(expense.record);
    EXPECT_THAT(expense.record->id, IsStampedId("expense-", kNow.millisecondsSinceEpoch()));
    EXPECT_EQ(expense.record->description, "Power");
    EXPECT_EQ(expense.record->amount, 1250.5);
    EXPECT_EQ(expense.record->paymentMethod, "M-Pesa");
    EXPECT_EQ(expense.record->createdAt, kNow);

    const auto withdrawal = book.composeWithdrawal({.amountText = "300", .recipient = " Jo ", .reason = " Fees "});
    ASSERT_TRUE(withdrawal.record);
    // Withdrawal ids carry microseconds where expense ids carry milliseconds, so the two stamps
    // are not interchangeable.
    EXPECT_THAT(withdrawal.record->id, IsStampedId("owner-withdrawal-", kNow.microsecondsSinceEpoch()));
    EXPECT_EQ(withdrawal.record->recordedBy, "Amina");
}

TEST_F(ExpenseBookTest, AWithdrawalIsRecordedByTheStaffMemberElseTheCashier) {
    struct Case {
        std::function<void()> session;
        const char* recordedBy;
    };
    const Case cases[] = {
        {[&] { world.signIn("u2", "Ben"); }, "Ben"},
        {[&] { world.signIn("u3", ""); }, "Main Counter"},  // an access without a name
        {[&] { world.session.signInLocally("Till 2"); }, "Till 2"},
        // The access a workspace load works for names the staff member before the sign-in completes.
        {[&] {
             world.session.signInLocally("Till 2");
             accounts::StaffAccess cleo;
             cleo.userId = "u4";
             cleo.name = "Cleo";
             world.session.setAccess(cleo);
         },
         "Cleo"},
        {[&] { world.session.signOut(); }, "Main Counter"},
    };
    // The rows run in order on one session that is not reset in between, so each also shows that
    // its state replaces the one before: signing out, for example, must drop Cleo.
    for (const Case& c : cases) {
        c.session();
        const auto composed = book.composeWithdrawal({.amountText = "3", .recipient = "Jo", .reason = "x"});
        ASSERT_TRUE(composed.record);
        EXPECT_EQ(composed.record->recordedBy, c.recordedBy);
    }
}

TEST_F(ExpenseBookTest, AFailedSaveTakesTheNewRecordOutAgain) {
    world.edit([&](BusinessWorkspace& b) { b.expenses() = {expense("old", 5, "Bank")}; });
    const ExpenseRecord added = expense("new", 10, "Bank");
    world.duringSave = [&] { EXPECT_EQ(world.business().expenses().first().id, "new"); };  // shown at once
    EXPECT_TRUE(runTask(book.addExpense(added)));
    EXPECT_EQ(world.business().expenses().size(), 2);
    EXPECT_EQ(world.saved.last().field, "expenses");
    EXPECT_EQ(world.saved.last().businessId, "b1");

    world.saveResults = {false};
    OwnerWithdrawalRecord withdrawal;
    withdrawal.id = "w1";
    withdrawal.amount = 4;
    EXPECT_FALSE(runTask(book.addOwnerWithdrawal(withdrawal)));
    EXPECT_TRUE(world.business().ownerWithdrawals().isEmpty());
    EXPECT_EQ(world.saved.last().field, "ownerWithdrawals");
}

// The owner switches to another branch while a save is on its way: the
// record stays in, or is taken out of, the business it was added to.
TEST_F(ExpenseBookTest, ASwitchDuringTheSaveLeavesTheOtherBusinessAlone) {
    BusinessWorkspace branch{.id = "b2", .name = "Branch"};
    branch.expenses() = {expense("theirs", 1, "Bank")};
    world.workspaces.setBusinesses({world.business(), branch});
    // The switch comes after the record went into b1 and before the save answers. An undo that
    // looked up the active business at that point would search b2 and leave the failed record in
    // b1.
    world.duringSave = [&] { world.workspaces.setActiveBusinessId("b2"); };
    for (const bool saves : {true, false}) {
        // The previous pass left b2 active, so b1 is chosen again before each add. The second pass
        // fails and must remove "undone" without touching "kept".
        world.workspaces.setActiveBusinessId("b1");
        world.saveResults = {saves};
        EXPECT_EQ(runTask(book.addExpense(expense(saves ? "kept" : "undone", 10, "Bank"))), saves);
        EXPECT_EQ(world.saved.last().businessId, "b1");
    }
    const auto ids = [&](const QString& businessId) {
        QStringList list;
        for (const ExpenseRecord& e : world.workspaces.businessById(businessId)->expenses()) list.append(e.id);
        return list;
    };
    EXPECT_EQ(ids("b1"), QStringList{"kept"});
    EXPECT_EQ(ids("b2"), QStringList{"theirs"});
}

TEST_F(ExpenseBookTest, AFailedDeletionPutsTheExpenseBackWhereItWas) {
    // First, middle and last position are tried, since putting the expense back at a fixed end
    // would be right for just one of them.
    for (int position = 0; position < 3; ++position) {
        world.edit([&](BusinessWorkspace& b) {
            b.expenses() = {expense("a", 1, "Bank"), expense("b", 2, "Bank"), expense("c", 3, "Bank")};
        });
        const ExpenseRecord removed = world.business().expenses()[position];
        world.saveResults = {false};
        world.duringSave = [&] { EXPECT_EQ(world.business().expenses().size(), 2); };  // gone at once
        world.messages.clear();
        EXPECT_FALSE(runTask(book.removeExpense(removed)));
        ASSERT_EQ(world.business().expenses().size(), 3);
        EXPECT_EQ(world.business().expenses()[position].id, removed.id) << position;
        EXPECT_TRUE(world.saved.last().remove);
        EXPECT_EQ(world.messages, QStringList{expense_rules::kDeletionNotSaved});
    }
    // Each restored list goes to the workspace cache as a whole.
    EXPECT_EQ(world.wholeSaves, 3);
}

TEST_F(ExpenseBookTest, PageFiguresCountTodayByTheDeviceDateAndDrawerCashExactly) {
    const QString drawer = QString::fromUtf16(kCashDrawerSource);
    BusinessWorkspace business;
    business.expenses() = {expense("a", 100, "Cash drawer / Today's sales"), expense("b", 40, "Petty cash"),
                                expense("c", 7, "Cash drawer / Today's sales", kNow.addDays(-1))};
    OwnerWithdrawalRecord drawerWithdrawal, bankWithdrawal, lowerCase;
    // No source is set here, yet the expected outflow includes this withdrawal: one left at its
    // default source counts as drawer cash.
    drawerWithdrawal.amount = 20;
    drawerWithdrawal.createdAt = kNow;
    bankWithdrawal = drawerWithdrawal;
    bankWithdrawal.source = "Bank";
    lowerCase = drawerWithdrawal;
    lowerCase.source = drawer.toLower();
    business.ownerWithdrawals() = {drawerWithdrawal, bankWithdrawal, lowerCase};
    business.purchaseOrders = {PurchaseOrder("po-1", {}, {POLine{"A", "A", 2.5, 4, 0}},
                                                  PurchasePaymentType::cash, kNow, {}, PurchaseOrderStatus::received)};

    // recorded is 100 + 40 + 7 whatever the day; today leaves out yesterday's 7. The order is
    // worth 2.5 x 4 = 10. drawerOutflow is the 100 spent from the drawer today plus the one
    // withdrawal of 20 whose source matches exactly: petty cash, yesterday's 7, the bank and the
    // lower-case source do not count.
    const ExpenseFigures figures = ExpenseBook::figures(business, kNow.date());
    EXPECT_EQ(figures.recorded, 147);
    EXPECT_EQ(figures.today, 140);
    EXPECT_EQ(figures.purchaseOrderValue, 10);
    EXPECT_EQ(figures.drawerOutflow, 120);
}

// Needs no fixture, as these rules work from a business value alone. The label chosen for the
// business goes last among the payment methods and second among the withdrawal sources.
TEST(ExpenseRulesTest, MobileMoneyChoicesFollowTheBusiness) {
    BusinessWorkspace kenya;
    kenya.location = "Kenya";
    BusinessWorkspace elsewhere;
    elsewhere.location = "Ghana";
    elsewhere.timeZone = "Africa/Accra";
    EXPECT_EQ(expense_rules::paymentMethods(expense_rules::mobileMoneyLabel(kenya)).last(), "M-Pesa");
    EXPECT_EQ(expense_rules::withdrawalSources(expense_rules::mobileMoneyLabel(elsewhere))[1], "Mobile Money");
    EXPECT_EQ(expense_rules::withdrawalSourceHint("Bank"),
              "This is reported against Bank and does not reduce physical drawer cash.");
}

}  // namespace

}  // namespace quorvel_app::backoffice
