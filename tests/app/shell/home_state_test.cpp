/*
 * Checks the state objects behind the home page: the list of businesses with its active one, the
 * session, and the navigation that derives its menu from both. Each test builds small businesses
 * and staff records, changes the states through their public methods, and reads back the result,
 * often counting signals with a QSignalSpy. Navigation is given the other two states when it is
 * made and is never told directly about a switch, an edit or a sign-in, so its tests show that it
 * follows them by itself. The last test fixes the demo data that other tests build on.
 */
#include "app/shell/home/demo_workspaces.h"
#include "app/page_contract/navigation_state.h"
#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorvel_app;

namespace {

// The name starts equal to the id, so a rename is easy to tell. A spa is recognised by category
// "service" together with type "spa"; without the flag both fields keep their defaults, which give
// the retail menu.
quorvel_app::BusinessWorkspace business(const QString& id, bool spa = false) {
    quorvel_app::BusinessWorkspace workspace;
    workspace.id = id;
    workspace.name = id;
    if (spa) {
        workspace.businessCategory = QStringLiteral("service");
        workspace.serviceType = QStringLiteral("spa");
    }
    return workspace;
}

// The user and the owner have different ids, so a mix-up of the two would show. What the person
// may open depends on the permissions passed in.
quorvel_app::accounts::StaffAccess staff(QList<quorvel_app::accounts::WorkspacePermission> permissions) {
    quorvel_app::accounts::StaffAccess access;
    access.userId = QStringLiteral("u-1");
    access.ownerId = QStringLiteral("owner-1");
    access.name = QStringLiteral("Ann");
    access.permissions = std::move(permissions);
    return access;
}

// Turns menu entries into plain titles in the same order, so that a whole menu can be compared at
// once.
QStringList titles(const QList<const AppMenuItem*>& entries) {
    QStringList out;
    for (const AppMenuItem* entry : entries) out.append(entry->title);
    return out;
}

}  // namespace

TEST(WorkspacesState, ActiveBusinessIsLookedUpByIdAndNoneOnAnEmptyList) {
    WorkspacesState state;
    EXPECT_EQ(state.activeBusiness(), nullptr);
    // With no active business the edit returns false, and the FAIL() proves that the callback is
    // not run.
    EXPECT_FALSE(state.editActive(quorvel_app::kAllRecordKinds, [](quorvel_app::BusinessWorkspace&) { FAIL(); }));

    QSignalSpy active(&state, &WorkspacesState::activeBusinessChanged);
    state.setBusinesses({business("a"), business("b")});
    EXPECT_EQ(state.activeBusinessId(), QStringLiteral("a"));
    state.setActiveBusinessId(QStringLiteral("b"));
    // An unknown id is ignored: "b" stays active and no signal is sent.
    state.setActiveBusinessId(QStringLiteral("missing"));
    EXPECT_EQ(state.activeBusiness()->id, QStringLiteral("b"));
    // One signal came from the first list, which made "a" active, and one from the switch to "b".
    // The unknown id added none.
    EXPECT_EQ(active.count(), 2);

    // A reload that keeps "b" keeps it active; one without it falls back to the first.
    state.setBusinesses({business("c"), business("b")});
    EXPECT_EQ(state.activeBusinessId(), QStringLiteral("b"));
    state.setBusinesses({business("c")});
    EXPECT_EQ(state.activeBusinessId(), QStringLiteral("c"));
}

TEST(WorkspacesState, AChangeByIdReachesThatBusinessEvenAfterASwitch) {
    WorkspacesState state;
    state.setBusinesses({business("a"), business("b")});
    // Keeps the id as a copy, as a slow task would, so the later switch does not change which
    // business it means.
    const QString capturedAtStart = state.activeBusinessId();  // "a"
    state.setActiveBusinessId(QStringLiteral("b"));
    QSignalSpy changed(&state, &WorkspacesState::businessChanged);
    ASSERT_TRUE(state.edit(capturedAtStart, quorvel_app::RecordKind::settings,
                           [](quorvel_app::BusinessWorkspace& b) { b.name = QStringLiteral("renamed"); }));
    // The edit goes to the business named by the id, although "b" is the active one by now.
    EXPECT_EQ(state.businessById(QStringLiteral("a"))->name, QStringLiteral("renamed"));
    EXPECT_EQ(state.businessById(QStringLiteral("b"))->name, QStringLiteral("b"));
    ASSERT_EQ(changed.count(), 1);
    // The first signal's first argument holds the change, wrapped in a QVariant. It names the
    // edited business and exactly the kinds passed to edit().
    const auto change = changed.at(0).at(0).value<quorvel_app::BusinessChange>();
    EXPECT_EQ(change.businessId, QStringLiteral("a"));
    EXPECT_EQ(change.kinds, quorvel_app::RecordKinds(quorvel_app::RecordKind::settings));
    // An id that is no longer in the list is refused without running the callback.
    EXPECT_FALSE(state.edit(QStringLiteral("gone"), quorvel_app::kAllRecordKinds, [](quorvel_app::BusinessWorkspace&) { FAIL(); }));
    // A merge that changes nothing tells nobody.
    EXPECT_FALSE(state.editIfChanged(capturedAtStart, quorvel_app::RecordKind::stock, [](quorvel_app::BusinessWorkspace&) { return false; }));
    // Still the one signal from the rename; neither of the two refused edits sent another.
    EXPECT_EQ(changed.count(), 1);
}

TEST(SessionState, SignInOutAndTheLocalDemoMode) {
    SessionState session;
    // The name used while nobody is signed in. It must come back after signing out.
    EXPECT_EQ(session.cashierName(), QStringLiteral("Main Counter"));
    session.signIn(staff({}));
    EXPECT_EQ(session.signedInUserId(), QStringLiteral("u-1"));
    EXPECT_EQ(session.ownerId(), QStringLiteral("owner-1"));
    EXPECT_EQ(session.cashierName(), QStringLiteral("Ann"));
    session.signOut();
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_EQ(session.staffAccess(), nullptr);
    EXPECT_EQ(session.cashierName(), QStringLiteral("Main Counter"));
    session.signInLocally(QStringLiteral("Front Desk"));
    EXPECT_TRUE(session.isSignedIn());
    // Local mode counts as signed in but has no user id, so the id cannot serve as the test for
    // being signed in.
    EXPECT_FALSE(session.signedInUserId().has_value());
}

TEST(NavigationState, MenusFollowTheAccessAndTheBusinessKind) {
    WorkspacesState workspaces;
    SessionState session;
    // Must be declared after the two states it is given, so that it is also destroyed before them.
    NavigationState navigation(workspaces, session);
    workspaces.setBusinesses({business("shop"), business("spa", true)});
    EXPECT_EQ(navigation.accessibleMenuItems().size(), 13);  // signed out: the whole retail menu

    // Inventory is in the retail menu but not in the spa's. The switch therefore shows Dashboard,
    // yet the choice is remembered and shows again when the shop is active.
    ASSERT_TRUE(navigation.selectTitle(QStringLiteral("Inventory")));
    workspaces.setActiveBusinessId(QStringLiteral("spa"));
    EXPECT_EQ(navigation.activeTitle(), QStringLiteral("Dashboard"));
    workspaces.setActiveBusinessId(QStringLiteral("shop"));
    EXPECT_EQ(navigation.activeTitle(), QStringLiteral("Inventory"));

    // A single permission leaves three entries: its own page, and Settings and Help, which come
    // without any permission.
    session.signIn(staff({quorvel_app::accounts::WorkspacePermission::pointOfSale}));
    EXPECT_EQ(titles(navigation.accessibleMenuItems()),
              (QStringList{QStringLiteral("Point of Sale"), QStringLiteral("Settings"), QStringLiteral("Help")}));
    // Neither Inventory nor Dashboard is open to this user, so the first entry that is left gets
    // shown.
    EXPECT_EQ(navigation.activeTitle(), QStringLiteral("Point of Sale"));
    QSignalSpy selected(&navigation, &NavigationState::menuItemSelected);
    // A title outside the user's menu is refused, and nothing is announced as selected.
    EXPECT_FALSE(navigation.selectTitle(QStringLiteral("Reports")));
    EXPECT_EQ(selected.count(), 0);
}

// The active business turned into a spa (or back) by an edit of its own
// fields: the chosen entry's title carries over where the other menu has it.
TEST(NavigationState, AnEditThatChangesTheKindKeepsTheChosenTitleWhereTheOtherMenuHasIt) {
    // One change of kind: its direction, the title chosen before it, and the title expected
    // afterwards.
    struct Case {
        bool toSpa;
        QString chosen;
        QString shown;
    };
    // Settings, Customers and Expenses are found in the other menu and carry over. Inventory has
    // no place in the spa menu and Calendar none in the retail one, so both end on Dashboard.
    const QList<Case> cases{
        {true, "Settings", "Settings"}, {true, "Customers", "Customers"}, {true, "Inventory", "Dashboard"},
        {false, "Expenses", "Expenses"}, {false, "Calendar", "Dashboard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        WorkspacesState workspaces;
        SessionState session;
        NavigationState navigation(workspaces, session);
        // "a" is active and starts as the opposite of the target kind, while "b" already has the
        // target kind. With toSpa set, "a" is a shop and "b" a spa.
        workspaces.setBusinesses({business("a", !c.toSpa), business("b", c.toSpa)});
        ASSERT_TRUE(navigation.selectTitle(c.chosen));
        // Made after the choice, so that the signal from choosing is not counted.
        QSignalSpy changed(&navigation, &NavigationState::activeMenuChanged);
        // Writes both fields that decide the kind. Going back to retail also has to clear the
        // service type.
        auto becomeOtherKind = [&](const QString& id) {
            workspaces.edit(id, quorvel_app::RecordKind::settings, [&](quorvel_app::BusinessWorkspace& b) {
                b.businessCategory = c.toSpa ? QStringLiteral("service") : QStringLiteral("product");
                b.serviceType = c.toSpa ? QStringLiteral("spa") : QString();
            });
        };
        // Another business, or an edit that leaves the kind as it was, moves nothing.
        becomeOtherKind(QStringLiteral("b"));
        workspaces.edit(QStringLiteral("a"), quorvel_app::RecordKind::settings,
                        [](quorvel_app::BusinessWorkspace& b) { b.name = QStringLiteral("renamed"); });
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(navigation.activeTitle(), c.chosen);

        becomeOtherKind(QStringLiteral("a"));
        EXPECT_EQ(navigation.isSpaBusiness(), c.toSpa);
        // One signal is expected even when the title stays the same: "Settings" before and after
        // are entries of two different menus.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(navigation.activeTitle(), c.shown);
        // The entry shown is one of the new menu's, so choosing it again is taken.
        EXPECT_TRUE(navigation.accessibleMenuItems().contains(navigation.activeMenu()));
    }
}

// A choice made in another business's menu is not what shows after a
// switch; the kind's change keeps what shows.
TEST(NavigationState, AKindChangeKeepsTheEntryShownNotAChoiceLeftFromAnotherBusiness) {
    WorkspacesState workspaces;
    SessionState session;
    NavigationState navigation(workspaces, session);
    workspaces.setBusinesses({business("shop", false), business("spa", true)});
    // Leaves Inventory behind as the shop's choice before the spa becomes active.
    ASSERT_TRUE(navigation.selectTitle(QStringLiteral("Inventory")));
    workspaces.setActiveBusinessId(QStringLiteral("spa"));
    ASSERT_EQ(navigation.activeTitle(), QStringLiteral("Dashboard"));
    // The spa now gets the retail menu, which does have Inventory. If the old choice were looked
    // up again here, the page would jump from Dashboard to an entry nobody chose for this
    // business.
    workspaces.edit(QStringLiteral("spa"), quorvel_app::RecordKind::settings, [](quorvel_app::BusinessWorkspace& b) {
        b.businessCategory = QStringLiteral("product");
        b.serviceType.clear();
    });
    EXPECT_FALSE(navigation.isSpaBusiness());
    EXPECT_EQ(navigation.activeTitle(), QStringLiteral("Dashboard"));
}

TEST(DemoWorkspaces, TwoFreshWorkspacesWithTheEightDemoProducts) {
    const QList<quorvel_app::BusinessWorkspace> first = createDemoBusinessWorkspaces();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].id, QStringLiteral("biz-hq"));
    EXPECT_EQ(first[0].name, QStringLiteral("Quorvel POS"));
    EXPECT_EQ(first[1].id, QStringLiteral("biz-riverside"));
    EXPECT_EQ(first[1].roleLabel, QStringLiteral("Manager"));
    EXPECT_EQ(first[0].suppliers.first().id, QStringLiteral("sup-default"));
    // demoProducts() is called anew for each comparison, so its result must be equal from one call
    // to the next.
    EXPECT_EQ(first[0].products, demoProducts());
    EXPECT_EQ(first[1].products, demoProducts());
    ASSERT_EQ(demoProducts().size(), 8);
    for (const quorvel_app::Product& product : demoProducts()) {
        // Code and barcode are the same, so a product whose code is removed can still be found
        // under the same number.
        EXPECT_EQ(product.barcode, product.productCode);
        // No demo product starts at or below its restock threshold.
        EXPECT_GT(product.stockQuantity, product.restockThreshold) << product.name.toStdString();
    }
    EXPECT_EQ(demoProducts(true).first().accentValue, 0xFF0EA5E9u);
    EXPECT_EQ(demoProducts().at(1).accentValue, 0xFFEF4444u);
}
