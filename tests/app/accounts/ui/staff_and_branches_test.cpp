#include "app/accounts/admin/business_branches.h"
#include "app/pos/pos_feature.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/accounts/admin/business_settings.h"
#include "app/accounts/admin/staff_directory.h"
#include "app/accounts/ui/branch_dialogs.h"
#include "app/accounts/ui/employees_page.h"
#include "app/accounts/ui/settings_page.h"
#include "app/accounts/ui/staff_dialogs.h"
#include "app/accounts/ui/staff_table_model.h"
#include "app/pos/sale_sessions.h"
#include "tests/support/record_id_matchers.h"
#include "tests/app/accounts/ui/accounts_fixture.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/tab_order.h"
#include "app/page_contract/app_menus.h"
#include "app/page_contract/global_search.h"
#include "app/state/sync_status.h"
#include "platform/cloud_sdk/firestore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

namespace quorvel_app::accounts {

using namespace accounts_testing;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The demo workspaces signed in as an owner over the cloud stand-in.
class CloudAccountsTest : public ::testing::Test {
protected:
    // The order matters: the cloud starts first, the auth delegate is made from its scope, and the
    // home page is built on both. A fatal failure here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        db = runTask(cloud.start());
        auth = std::make_shared<testing_support::DirectAuthDelegate>(cloud.scope());
        // The callback fills in the environment the fixture is built with, so auth must already be
        // set. The apps pointer is borrowed from cloud and not owned.
        home = std::make_unique<AccountsFixture>([this](HomeEnvironment& e) {
            e.cloudReady = true;
            e.cloudConfigured = true;
            e.hasCloudApp = [] { return true; };
            e.authDelegate = auth;
            e.firestoreDelegate = cloud.firestoreDelegate();
            e.apps = &cloud.apps();
        });
        // Sign-in waits for the session restore to finish, so that the two do not overlap.
        ASSERT_TRUE(waitUntil([&] { return !home->state().session().isRestoringSession(); }));
        home->signInAsOwner();
        cloud.signInAs(QStringLiteral("owner-1"));  // as the cloud's sign-in would have it
        // The repository is made for the same user id the cloud was just signed in as; the stored
        // ownerId checked later is this "owner-1".
        home->state().makeBusinessRepository(QStringLiteral("owner-1"));
    }
    // Cloud writes and reloads still running end before the window goes.
    void TearDown() override {
        // The reference points into home, so it must not be used after the reset below. The result
        // of the wait is dropped on purpose of going on: a state that never settles does not fail
        // the test here.
        QuorvelHomePageState& state = home->state();
        waitUntil([&] {
            return !state.syncStatus().isSyncing() && !state.syncStatus().counters().hasPendingLocalPersist &&
                   !state.accounts().staff().isLoading();
        });
        // The app's own flags are waited for first, then the SDK's queue, then the page's
        // remaining events; only after that is the window destroyed.
        cloud.sdkFirestore()->waitForIdle();
        home->settle();
        home.reset();
    }

    // Reads the stored document and not the loaded staff list, so a check on it proves what was
    // written. It is empty when no such document exists, so callers make sure of the member before
    // they dereference it.
    std::optional<rt::Map> member(const QString& userId) {
        const auto snapshot = runTask(db.collection("business_members").document(userId).get());
        if (!snapshot.exists()) return std::nullopt;
        return snapshot.data();
    }
    StaffDirectory& staff() { return home->state().accounts().staff(); }
    // The Employees page, its staff list loaded, of an owner whose second
    // demo workspace is a spa, with the first (a shop) active.
    ui::EmployeesPage* employeesOfAShopAndASpa() {
        // Needs at least two demo workspaces; index 0 stays the shop and index 1 becomes the spa.
        const QList<BusinessWorkspace>& businesses = home->state().workspaces().businesses();
        home->state().workspaces().edit(businesses.at(1).id, RecordKind::settings, [](BusinessWorkspace& business) {
            business.businessCategory = QStringLiteral("service");
            business.serviceType = QStringLiteral("spa");
        });
        // The active workspace is set before the page opens, as the dialogs take their first
        // branch from it.
        home->state().workspaces().setActiveBusinessId(businesses.at(0).id);
        auto* page = home->open<ui::EmployeesPage>("Employees");
        // Null stands for either failure, a page that did not open or a list that did not finish
        // loading, so callers assert on the result.
        return page && waitUntil([&] { return !staff().isLoading(); }) ? page : nullptr;
    }
    void clickRow(ui::EmployeesPage* page, int row, int column) {
        // Emits the view's signal directly, so the cell need not be scrolled into view. The column
        // decides which action the page takes for that row.
        emit page->staffTable()->clicked(page->staffModel()->index(row, column));
    }

    // Members are destroyed in reverse order, so home goes before auth, db and cloud, which it
    // uses. Keep home last when adding a member.
    testing_support::TempEnvironment env;
    testing_support::DirectCloud cloud;
    cloud_client::Firestore db;
    std::shared_ptr<testing_support::DirectAuthDelegate> auth;
    std::unique_ptr<AccountsFixture> home;
};

TEST_F(CloudAccountsTest, AnOwnerCreatesAStaffLoginAndControlsIt) {
    auto* page = home->open<ui::EmployeesPage>("Employees");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->showsRestrictedView());
    ASSERT_TRUE(waitUntil([&] { return !staff().isLoading(); }));
    EXPECT_TRUE(page->emptyState()->isVisible());

    // Started detached so that the test can go on and work the dialog while it is open.
    rt::startDetached(page->showAddStaffDialog(), "test");
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ui::AddStaffDialog*>(page->openDialog()); }));
    auto* add = qobject_cast<ui::AddStaffDialog*>(page->openDialog());
    EXPECT_EQ(testing_support::windowTabOrderProblems(add), "");
    home->screenshot("add-staff-user", add);
    // Refused input writes nothing.
    add->emailField()->setText("not-an-address");
    // Five characters, one short of the minimum; "temp12" below has exactly six and passes. The
    // name is left blank, so one attempt has to report all three errors together.
    add->passwordField()->setText("12345");
    runTask(add->createUser());
    EXPECT_EQ(add->nameError()->text(), "Enter the user name.");
    EXPECT_EQ(add->emailError()->text(), "Enter a valid email.");
    EXPECT_EQ(add->passwordError()->text(), "Use at least 6 characters.");
    EXPECT_TRUE(staff().members().isEmpty());
    // Two workspaces: the active one is assigned at first.
    ASSERT_NE(add->branches(), nullptr);
    EXPECT_EQ(add->branches()->selected(), QStringList{home->business().id});

    // The spaces around the name and the email must be gone from the stored record checked below.
    add->nameField()->setText(" Wanjiku Kamau ");
    add->emailField()->setText("  wanjiku@shop.co ");
    add->passwordField()->setText("temp12");
    runTask(add->createUser());
    ASSERT_TRUE(waitUntil([&] { return staff().members().size() == 1; }));
    EXPECT_TRUE(home->messages.contains("A verification link was sent to wanjiku@shop.co."));
    const StaffMember created = staff().members().first();
    const auto stored = member(created.userId);
    // Stops here if nothing was stored, since the lines below dereference the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("email").asText(), "wanjiku@shop.co");
    EXPECT_EQ(stored->value("name").asText(), "Wanjiku Kamau");
    // No role was picked in the dialog, so this is the one it starts with.
    EXPECT_EQ(stored->value("role").asText(), "Cashier");
    EXPECT_EQ(stored->value("ownerId").asText(), "owner-1");
    EXPECT_EQ(stored->value("businessId").asText(), home->business().id);
    EXPECT_TRUE(stored->value("active").asBool());
    // Only the default app runs: the sign-up app is gone again.
    EXPECT_EQ(runTask(cloud.apps().listApps()).size(), 1u);
    home->settle();
    home->screenshot("employees-owner");
    // The owner's global search finds the new account.
    const auto found = home->state().globalSearch().index().globalSearchResults("wanjiku");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().title, "Wanjiku Kamau");

    // Deactivate and reactivate through the switch; the row shows the stored value.
    page->staffModel()->setData(page->staffModel()->index(0, ui::StaffTableModel::active), Qt::Unchecked, Qt::CheckStateRole);
    // The emptiness test comes first because first() must not be called on an empty list.
    ASSERT_TRUE(waitUntil([&] { return !staff().members().isEmpty() && !staff().members().first().active; }));
    EXPECT_FALSE(member(created.userId)->value("active").asBool());
    page->staffModel()->setData(page->staffModel()->index(0, ui::StaffTableModel::active), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(waitUntil([&] { return staff().members().first().active; }));

    // Edit access: a new role replaces the selection by its defaults.
    clickRow(page, 0, ui::StaffTableModel::editAccess);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ui::EditAccessDialog*>(page->openDialog()); }));
    auto* edit = qobject_cast<ui::EditAccessDialog*>(page->openDialog());
    EXPECT_EQ(testing_support::windowTabOrderProblems(edit), "");
    EXPECT_EQ(edit->windowTitle(), "Edit access for Wanjiku Kamau");
    const int reporter = edit->permissions()->roleChoice()->findText("Reporter");
    edit->permissions()->roleChoice()->setCurrentIndex(reporter);
    // QComboBox emits activated only when a user picks an entry, not from setCurrentIndex, so the
    // test emits it to set off the role's defaults.
    emit edit->permissions()->roleChoice()->activated(reporter);
    EXPECT_EQ(edit->permissions()->selected(), staff_role::permissionsForRole(StaffRole::reporter));
    runTask(edit->save());
    ASSERT_TRUE(waitUntil([&] { return staff().members().first().role == "Reporter"; }));
    // The saved dialog must be gone before the next one opens, as openDialog() is how the test
    // finds the current one.
    ASSERT_TRUE(waitUntil([&] { return !page->openDialog(); }));

    // Assign branches: none refused, then b2 before b1 in that order.
    clickRow(page, 0, ui::StaffTableModel::assignBranches);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ui::AssignBranchesDialog*>(page->openDialog()); }));
    auto* assign = qobject_cast<ui::AssignBranchesDialog*>(page->openDialog());
    const QList<BusinessWorkspace>& businesses = home->state().workspaces().businesses();
    const QString first = businesses.at(0).id;
    const QString second = businesses.at(1).id;
    assign->branches()->box(first)->click();  // clears the only one
    runTask(assign->save());
    EXPECT_EQ(assign->error()->text(), "Assign at least one branch.");
    // Still one branch in the cloud: the refused save left the stored list alone.
    EXPECT_EQ(member(created.userId)->value("businessIds").asList().size(), 1);
    // The click order is the order saved: second and then first gives {second, first}, although
    // the workspaces are listed the other way round.
    assign->branches()->box(second)->click();
    assign->branches()->box(first)->click();
    runTask(assign->save());
    ASSERT_TRUE(waitUntil([&] { return staff().members().first().businessIds == QStringList{second, first}; }));
    // The single businessId follows the first entry of businessIds, so it has moved from the first
    // workspace to the second.
    EXPECT_EQ(member(created.userId)->value("businessId").asText(), second);
}

// "Add staff user" offers the permissions of the kinds of the branches
// chosen: a shop's never the spa's pages, a spa's never the till's; a
// permission no longer offered is not saved.
TEST_F(CloudAccountsTest, AddStaffUserOffersThePermissionsOfTheChosenBranchesKinds) {
    const QString shop = home->state().workspaces().businesses().at(0).id;
    const QString spa = home->state().workspaces().businesses().at(1).id;
    ui::EmployeesPage* page = employeesOfAShopAndASpa();
    ASSERT_NE(page, nullptr);
    rt::startDetached(page->showAddStaffDialog(), "test");
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ui::AddStaffDialog*>(page->openDialog()); }));
    auto* add = qobject_cast<ui::AddStaffDialog*>(page->openDialog());
    ASSERT_NE(add->branches(), nullptr);
    // Joins in the order given, so comparing two results checks the order as well as the contents.
    const auto labels = [](const QList<WorkspacePermission>& permissions) {
        QStringList texts;
        for (WorkspacePermission permission : permissions) texts << workspace_permission::label(permission);
        return texts.join(", ");
    };
    // Walks kAll, so the labels come out in that order and the expected strings below must follow
    // it. isVisibleTo asks about the box relative to the dialog, whether or not the dialog itself
    // is on screen.
    const auto shown = [&] {
        QList<WorkspacePermission> boxes;
        for (WorkspacePermission permission : workspace_permission::kAll)
            if (add->permissions()->box(permission)->isVisibleTo(add)) boxes << permission;
        return labels(boxes);
    };
    // Each list has twelve labels and six are in both: Dashboard, Customers, Expenses, Reports,
    // Settings and Help. Together they make 12 + 12 - 6 = 18 permissions.
    const QString shopOnes = "Dashboard, Point of Sale, Products, Inventory, Purchases, Customers, Suppliers, "
                             "Sales History, Expenses, Reports, Settings, Help";
    const QString spaOnes = "Dashboard, Calendar, Appointments, Services, Staff, Rooms & Resources, Checkout, "
                            "Customers, Expenses, Reports, Settings, Help";
    // The steps build on each other: shop alone, then shop and spa, then spa alone once the shop
    // is clicked off. In the last one Point of Sale and Sales History drop out of the selection,
    // as the spa does not offer them.
    const struct {
        const char* click;  // the branch box clicked first, if any
        QString offered;
        QString selected;
    } kSteps[] = {
        {nullptr, shopOnes, "Point of Sale, Customers, Sales History, Help"},  // the Cashier's defaults
        {"spa", labels({workspace_permission::kAll.begin(), workspace_permission::kAll.end()}),
         "Point of Sale, Customers, Sales History, Help"},
        {"shop", spaOnes, "Customers, Help"},
    };
    for (const auto& step : kSteps) {
        if (step.click) add->branches()->box(QLatin1String(step.click) == QLatin1String("spa") ? spa : shop)->click();
        EXPECT_EQ(shown(), step.offered) << (step.click ? step.click : "at first");
        EXPECT_EQ(labels(add->permissions()->selected()), step.selected) << (step.click ? step.click : "at first");
    }
    // Boxes out of view keep their ticks for when they come back.
    add->branches()->box(shop)->click();
    EXPECT_EQ(labels(add->permissions()->selected()), "Point of Sale, Customers, Sales History, Help");
    // Takes the shop off again, so that the Manager role is picked with only the spa chosen.
    add->branches()->box(shop)->click();
    // A new role takes its defaults among those offered (a Manager's are every one).
    const int manager = add->permissions()->roleChoice()->findText("Manager");
    add->permissions()->roleChoice()->setCurrentIndex(manager);
    emit add->permissions()->roleChoice()->activated(manager);
    EXPECT_EQ(labels(add->permissions()->selected()), spaOnes);
    add->branches()->box(shop)->click();
    // The shop's permissions were out of view when the role was picked, yet they come back ticked:
    // the role's defaults reach hidden boxes too.
    EXPECT_EQ(add->permissions()->selected().size(), qsizetype(workspace_permission::kAll.size()));
    add->reject();
}

// A member's permissions beyond what their workspaces offer (a spa's
// calendar, held by a member now working in the shop only) stay as they
// were when the owner saves their access, a new role included: the role
// speaks for what the shop offers.
TEST_F(CloudAccountsTest, EditAccessKeepsWhatTheWorkspacesDoNotOffer) {
    const QString shop = home->state().workspaces().businesses().at(0).id;
    ui::EmployeesPage* page = employeesOfAShopAndASpa();
    ASSERT_NE(page, nullptr);
    // Created through the directory and not the dialog, which would not offer a shop's member the
    // calendar or appointments.
    NewStaffUser user{.name = "Amina", .email = "amina@shop.co", .password = "temp12", .role = StaffRole::cashier,
                      .permissions = {WorkspacePermission::calendar, WorkspacePermission::pointOfSale,
                                      WorkspacePermission::appointments},
                      .businessIds = {shop}};
    const QString id = runTask(staff().createStaffUser(user));
    // Waits for the table's row and not just the stored member, as row 0 is clicked next.
    ASSERT_TRUE(waitUntil([&] { return page->staffModel()->rowCount() == 1; }));

    clickRow(page, 0, ui::StaffTableModel::editAccess);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ui::EditAccessDialog*>(page->openDialog()); }));
    auto* edit = qobject_cast<ui::EditAccessDialog*>(page->openDialog());
    ui::PermissionPicker* picker = edit->permissions();
    // Shown, so that the owner may take them away by hand.
    EXPECT_TRUE(picker->box(WorkspacePermission::calendar)->isVisibleTo(edit));
    // Services is a spa permission too, but the member does not hold it, so its box stays hidden.
    EXPECT_FALSE(picker->box(WorkspacePermission::services)->isVisibleTo(edit));
    picker->box(WorkspacePermission::appointments)->click();  // taken away
    const int clerk = picker->roleChoice()->findText("Inventory Clerk");
    picker->roleChoice()->setCurrentIndex(clerk);
    emit picker->roleChoice()->activated(clerk);
    // The new role leaves the calendar alone because the shop does not offer it, while Point of
    // Sale, which the shop does offer, is reset to the clerk's default of unticked.
    EXPECT_TRUE(picker->box(WorkspacePermission::calendar)->isChecked());
    EXPECT_FALSE(picker->box(WorkspacePermission::pointOfSale)->isChecked());
    runTask(edit->save());
    ASSERT_TRUE(waitUntil([&] { return staff().members().first().role == "Inventory Clerk"; }));
    ASSERT_TRUE(waitUntil([&] { return !page->openDialog(); }));
    // The clerk's defaults that the shop offers, and the calendar as it was.
    QStringList expected;
    // Filters the role's defaults by what the active workspace, the shop, offers. Appointments is
    // not added, since it was unticked by hand and must not return.
    for (WorkspacePermission permission : staff_role::permissionsForRole(StaffRole::inventoryClerk))
        if (app_menus::permissionsOfKinds({&home->business()}).contains(permission))
            expected << workspace_permission::name(permission);
    expected << "calendar";
    const std::optional<rt::Map> written = member(id);
    ASSERT_TRUE(written);
    const rt::List names = written->value("permissions").asList();
    QStringList stored;
    for (const rt::Value& name : names) stored << name.asText();
    // Sorted on both sides because the stored order does not matter here; a missing, extra or
    // doubled name still fails.
    expected.sort();
    stored.sort();
    EXPECT_EQ(stored, expected);
}

TEST(EmployeesPage, NobodySignedInSeesOwnerAccessRequired) {
    AccountsFixture home;
    // A local sign-in does not make an owner, so the page opens but shows its restricted view.
    home.signInLocally();
    auto* page = home.open<ui::EmployeesPage>("Employees");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->showsRestrictedView());
    home.screenshot("employees-restricted");
}

// A staff list the cloud refuses or does not answer is said, and the old list stays.
TEST_F(CloudAccountsTest, AStaffListThatCannotBeLoadedIsSaidAndTheListStays) {
    // Lets the first load finish, so that the injected error meets the load started below.
    ASSERT_TRUE(waitUntil([&] { return !staff().isLoading(); }));
    // Cleared so that the message found below can only come from the failed load.
    home->messages.clear();
    cloud.sdkFirestore()->injectError("business_members", cloud_sdk::ErrorCode::Unavailable);
    runTask(staff().loadStaffMembers());
    EXPECT_TRUE(home->messages.contains(StaffDirectory::kLoadFailed)) << home->messages.join(" | ").toStdString();
    // The loading flag must fall after a failure too; TearDown also waits on it.
    EXPECT_FALSE(staff().isLoading());
}

TEST_F(CloudAccountsTest, SwitchingKeepsEachBranchsCashSaleHeaderAndShowsItsCart) {
    QuorvelHomePageState& state = home->state();
    // Attached before the switch, so the request it sets off is counted.
    QSignalSpy snapshots(&state.pos().saleSessions(), &pos::SaleSessions::snapshotRequested);
    const QString hq = state.workspaces().activeBusinessId();
    const QString other = state.workspaces().businesses().at(1).id;
    state.pos().saleSessions().editForm({.customerName = "Kamau Traders"});
    // Unsaved settings edits go with a switch.
    state.accounts().settings().setName("Draft name");

    auto* settings = home->open<ui::SettingsPage>("Settings");
    ASSERT_NE(settings, nullptr);
    settings->switchBranchButton()->click();
    ui::BusinessSwitcherDialog* switcher = nullptr;
    // The dialog appears some time after the click, so the search is repeated until it exists and
    // is visible.
    ASSERT_TRUE(waitUntil([&] {
        switcher = home->page->findChild<ui::BusinessSwitcherDialog*>();
        return switcher && switcher->isVisible();
    }));
    home->screenshot("switch-branch", switcher);
    ASSERT_NE(switcher->addBranchButton(), nullptr);  // the owner may add branches
    // Index 1 is the workspace whose id was taken as other above.
    switcher->choose(1);
    EXPECT_EQ(state.workspaces().activeBusinessId(), other);
    EXPECT_GT(snapshots.count(), 0) << "the transaction window must see the new cart";
    EXPECT_FALSE(state.accounts().settings().isDirty());
    EXPECT_NE(state.pos().saleSessions().form().customerName, "Kamau Traders");
    // Gives the second branch a header of its own, so that going back and forth shows that neither
    // overwrites the other.
    state.pos().saleSessions().editForm({.customerName = "Riverside Walk-in"});

    state.accounts().branches().switchBusiness(hq);
    EXPECT_EQ(state.pos().saleSessions().form().customerName, "Kamau Traders");
    state.accounts().branches().switchBusiness(other);
    EXPECT_EQ(state.pos().saleSessions().form().customerName, "Riverside Walk-in");
}

TEST_F(CloudAccountsTest, AddBranchSavesToTheCloudOnceAndActivatesIt) {
    QuorvelHomePageState& state = home->state();
    // Entered under the first branch and looked for again at the end, after the new branch has
    // been active.
    state.pos().saleSessions().editForm({.customerName = "Kamau Traders"});
    const QString hq = state.workspaces().activeBusinessId();
    auto* settings = home->open<ui::SettingsPage>("Settings");
    ASSERT_NE(settings, nullptr);
    settings->switchBranchButton()->click();
    ui::BusinessSwitcherDialog* switcher = nullptr;
    // Assigns and tests in one expression: the wait ends when the pointer is no longer null.
    ASSERT_TRUE(waitUntil([&] { return (switcher = home->page->findChild<ui::BusinessSwitcherDialog*>()); }));
    switcher->addBranchButton()->click();
    ui::AddBranchDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = home->page->findChild<ui::AddBranchDialog*>()) && dialog->isVisible(); }));
    EXPECT_EQ(testing_support::windowTabOrderProblems(dialog), "");

    // A name of spaces only is refused like an empty one.
    dialog->nameField()->setText("   ");
    runTask(dialog->createBranch());
    EXPECT_EQ(dialog->error()->text(), "Enter a branch name.");

    // Refused by the cloud: nothing added; the retry keeps the same branch id.
    ASSERT_TRUE(cloud.sdkFirestore()->disableNetwork().wait(std::chrono::seconds(10)));
    dialog->nameField()->setText("Westlands");
    const int ghana = dialog->locationChoice()->findText("Ghana");
    dialog->locationChoice()->setCurrentIndex(ghana);
    // As with the role choice, the signal is emitted by hand; the currency follows the country
    // from it.
    emit dialog->locationChoice()->activated(ghana);
    EXPECT_TRUE(dialog->currencyChoice()->currentText().startsWith("GHS - "));
    const qsizetype before = state.workspaces().businesses().size();
    runTask(dialog->createBranch());
    ASSERT_TRUE(waitUntil([&] { return home->messages.contains("Could not add this branch."); }));
    EXPECT_FALSE(dialog->isSaving());
    EXPECT_EQ(state.workspaces().businesses().size(), before);
    // Read after the failed attempt; the retry must activate this very id.
    const QString id = dialog->branchId();
    // The id carries the owner's id and the fixture clock's time in milliseconds, so it is
    // compared before the clock moves on.
    EXPECT_THAT(id, IsStampedId(("branch-" + state.session().ownerId().value_or(QString()) + "-").toStdString(),
                                home->clock.now().millisecondsSinceEpoch()));
    ASSERT_TRUE(cloud.sdkFirestore()->enableNetwork().wait(std::chrono::seconds(10)));
    // Five milliseconds later a newly made id would carry another stamp, so finding the old one
    // active proves that the retry reused it.
    home->clock.advance(std::chrono::milliseconds(5));
    runTask(dialog->createBranch());
    ASSERT_TRUE(waitUntil([&] { return state.workspaces().activeBusinessId() == id; }));
    EXPECT_TRUE(home->messages.contains("Westlands was added and is now active."));
    // One more than before and not two: the failed attempt left no branch behind.
    EXPECT_EQ(state.workspaces().businesses().size(), before + 1);
    // The time zone comes from the country chosen, as the currency did.
    EXPECT_EQ(home->business().timeZone, "Africa/Accra");
    EXPECT_EQ(home->business().roleLabel, "Owner");
    EXPECT_TRUE(runTask(db.collection("businesses").document(id).get()).exists());
    // The old branch keeps its header; the new one starts its own.
    EXPECT_NE(state.pos().saleSessions().form().customerName, "Kamau Traders");
    state.accounts().branches().switchBusiness(hq);
    EXPECT_EQ(state.pos().saleSessions().form().customerName, "Kamau Traders");
}

}  // namespace

}  // namespace quorvel_app::accounts
