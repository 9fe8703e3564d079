/*
 * Pins down how a role text turns into permissions, who may manage the business settings, and how
 * a stored member map becomes a StaffMember. The role text is the link between them: it is matched
 * by exact spelling, so a change of case alone changes the rights. The tests are plain value
 * checks that share no state, so they can run in any order.
 */
#include "app/accounts/staff_member.h"

#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

namespace quorvel_app::accounts {

namespace {

using P = WorkspacePermission;

// Keeps the order of kAll, which matters because QList equality compares position by position.
QList<P> every() { return QList<P>(workspace_permission::kAll.begin(), workspace_permission::kAll.end()); }

TEST(StaffRole, DefaultPermissionsByRoleText) {
    const QList<P> cashier{P::pointOfSale, P::customers, P::salesHistory, P::help};
    const struct {
        const char* role;
        QList<P> expected;
    } cases[] = {
        {"Manager", every()},
        {"Inventory Clerk", {P::products, P::inventory, P::purchases, P::suppliers, P::reports, P::help}},
        {"Reporter", {P::salesHistory, P::expenses, P::reports, P::help}},
        {"Cashier", cashier},
        // Compared exactly: anything else gets the Cashier set.
        {"manager", cashier},
        {"Inventory clerk", cashier},
        {"Owner", cashier},
        {"", cashier},
    };
    for (const auto& c : cases)
        EXPECT_EQ(staff_role::permissionsForRole(QString::fromLatin1(c.role)), c.expected) << c.role;

    // The dialogs' roles, in their order, and their texts.
    QStringList texts;
    for (StaffRole role : staff_role::kAll) {
        texts.append(staff_role::text(role));
        // Enum and text must convert back and forth without loss, and both overloads of
        // permissionsForRole must agree for each role.
        EXPECT_EQ(staff_role::fromText(staff_role::text(role)), role);
        EXPECT_EQ(staff_role::permissionsForRole(role), staff_role::permissionsForRole(staff_role::text(role)));
    }
    EXPECT_EQ(texts, (QStringList{"Manager", "Cashier", "Inventory Clerk", "Reporter"}));
    EXPECT_EQ(staff_role::kDefault, StaffRole::cashier);
    // "Staff", the role text a member map without a role gets below, is no StaffRole, so callers
    // have to handle nullopt.
    EXPECT_EQ(staff_role::fromText("Staff"), std::nullopt);
}

TEST(StaffRole, BusinessSettingsBelongToTheOwnerAndManagers) {
    const StaffAccess owner = StaffAccess::owner("o1", "o@shop.test", "Kofi");
    auto staffWithRole = [](const char* role) {
        StaffAccess access;
        access.userId = "s1";
        access.ownerId = "o1";
        access.role = QString::fromLatin1(role);
        access.permissions = every();  // permissions do not matter here
        return access;
    };
    const StaffAccess manager = staffWithRole("Manager");
    const StaffAccess lowerCase = staffWithRole("manager");
    const StaffAccess cashier = staffWithRole("Cashier");
    StaffAccess pretendOwner = staffWithRole("Owner");  // a member document naming itself owner

    // The workspace label is chosen to contradict the access: a cashier under the label Manager
    // still may not manage, so the label counts only when the access is null. The role text Owner
    // grants nothing by itself; the owner row passes because its access was built by
    // StaffAccess::owner.
    const struct {
        const char* what;
        const StaffAccess* access;
        const char* workspaceRoleLabel;
        const char* currentRole;
        bool canManage;
    } cases[] = {
        {"owner", &owner, "Cashier", "Owner", true},
        {"manager", &manager, "Cashier", "Manager", true},
        {"lower-case manager", &lowerCase, "Manager", "manager", false},
        {"cashier", &cashier, "Manager", "Cashier", false},
        {"staff with the role text Owner", &pretendOwner, "Manager", "Owner", false},
        {"nobody, workspace role Manager", nullptr, "Manager", "Manager", true},
        {"nobody, workspace role Owner", nullptr, "Owner", "Owner", false},
    };
    for (const auto& c : cases) {
        const QString label = QString::fromLatin1(c.workspaceRoleLabel);
        EXPECT_EQ(staff_role::currentRole(c.access, label), QString::fromLatin1(c.currentRole)) << c.what;
        EXPECT_EQ(staff_role::canManageBusinessSettings(c.access, label), c.canManage) << c.what;
    }
}

TEST(StaffMember, KeepsTheMemberPartOfAMemberMap) {
    const StaffMember member = StaffMember::fromMap(rt::Map{
        {"userId", "s1"},
        {"ownerId", "o1"},
        {"businessId", "b9"},
        {"businessIds", rt::List{"b2", "b1", "b2"}},
        {"name", "Esi"},
        {"email", "esi@shop.test"},
        {"role", "Reporter"},
        {"permissions", rt::List{"reports", "salesHistory", "nope"}},
        {"active", false},
    });
    EXPECT_EQ(member.userId, "s1");
    // The list wins over the single businessId b9, and a repeated id keeps its first place: b2,
    // b1, b2 becomes b2, b1.
    EXPECT_EQ(member.businessIds, (QStringList{"b2", "b1"}));
    EXPECT_EQ(member.name, "Esi");
    EXPECT_EQ(member.email, "esi@shop.test");
    EXPECT_EQ(member.role, "Reporter");
    // Unknown names such as nope are dropped, and the rest follow the enumeration, not the stored
    // order.
    EXPECT_EQ(member.permissions, (QList<P>{P::salesHistory, P::reports}));
    EXPECT_FALSE(member.active);

    const StaffMember defaults = StaffMember::fromMap(rt::Map{{"userId", "s2"}, {"businessId", "b1"}});
    EXPECT_EQ(defaults.name, "Staff member");
    EXPECT_EQ(defaults.role, "Staff");
    EXPECT_TRUE(defaults.active);
    EXPECT_EQ(defaults.businessIds, QStringList{"b1"});

    // A value of the wrong type throws instead of falling back to the default true.
    EXPECT_THROW(StaffMember::fromMap(rt::Map{{"active", "yes"}}), rt::TypeError);
}

}  // namespace

}  // namespace quorvel_app::accounts
