/*
 * Checks the list of workspace permissions and the record of what a staff member may do. The
 * record is read in two forms: member documents, where an owner mark is ignored, and the offline
 * map, which has to give back exactly what was written. Unknown list entries are dropped, while a
 * field of the wrong kind makes the whole read fail. Each test builds its own maps, so none
 * depends on another.
 */
#include "app/accounts/staff_access.h"
#include "app/accounts/workspace_permission.h"

#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

namespace quorvel_app::accounts {

namespace {

using P = WorkspacePermission;

TEST(WorkspacePermission, NamesAndLabelsMatchTheMenuTitles) {
    // Labels cannot be derived from names: spaStaff shows as "Staff" and resources as "Rooms &
    // Resources". A new permission needs a row here, at its place in the declaration.
    const struct {
        P value;
        const char* name;
        const char* label;
    } cases[] = {
        {P::dashboard, "dashboard", "Dashboard"},       {P::calendar, "calendar", "Calendar"},
        {P::appointments, "appointments", "Appointments"}, {P::services, "services", "Services"},
        {P::spaStaff, "spaStaff", "Staff"},              {P::resources, "resources", "Rooms & Resources"},
        {P::checkout, "checkout", "Checkout"},           {P::pointOfSale, "pointOfSale", "Point of Sale"},
        {P::products, "products", "Products"},           {P::inventory, "inventory", "Inventory"},
        {P::purchases, "purchases", "Purchases"},        {P::customers, "customers", "Customers"},
        {P::suppliers, "suppliers", "Suppliers"},        {P::salesHistory, "salesHistory", "Sales History"},
        {P::expenses, "expenses", "Expenses"},           {P::reports, "reports", "Reports"},
        {P::settings, "settings", "Settings"},           {P::help, "help", "Help"},
    };
    // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(std::size(cases), workspace_permission::kAll.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(workspace_permission::kAll[i], c.value);  // declaration order
        EXPECT_EQ(workspace_permission::name(c.value), QLatin1String(c.name));
        EXPECT_EQ(workspace_permission::label(c.value), QLatin1String(c.label));
        EXPECT_EQ(workspace_permission::fromName(QLatin1String(c.name)), c.value);
    }
    EXPECT_EQ(workspace_permission::describe(P::salesHistory), QStringLiteral("WorkspacePermission.salesHistory"));
    // Names are compared exactly; unknown names are not kept.
    for (const char* unknown : {"Dashboard", "sales_history", "", "employees"})
        EXPECT_EQ(workspace_permission::fromName(QLatin1String(unknown)), std::nullopt) << unknown;
}

TEST(StaffAccess, ReadsAMemberDocument) {
    // The lists mix good and bad entries on purpose. From the business ids the blank one, the
    // number and the second "b1" are dropped, while " b3 " keeps its spaces, since blanks only
    // decide whether an entry is empty.
    const StaffAccess access = StaffAccess::fromMap(rt::Map{
        {"userId", "u1"},
        {"ownerId", "o1"},
        {"businessIds", rt::List{"b1", "  ", "b2", 7, "b1", " b3 "}},
        {"businessId", "ignored"},
        {"name", "Ama"},
        {"email", "ama@example.com"},
        {"role", "Cashier"},
        {"permissions", rt::List{"products", "employees", 3, "dashboard", "products"}},
        {"active", false},
        {"isOwner", true},  // only the offline form honours it
    });
    EXPECT_EQ(access.userId, "u1");
    EXPECT_EQ(access.ownerId, "o1");
    EXPECT_EQ(access.businessIds, (QStringList{"b1", "b2", " b3 "}));
    EXPECT_EQ(access.name, "Ama");
    EXPECT_EQ(access.email, "ama@example.com");
    EXPECT_EQ(access.role, "Cashier");
    // "employees", the number and the repeated "products" are gone, and the order of the document
    // is not kept.
    EXPECT_EQ(access.permissions, (QList<P>{P::dashboard, P::products}));  // enumeration order
    EXPECT_FALSE(access.active);
    EXPECT_FALSE(access.isOwner);
}

TEST(StaffAccess, DefaultsAndTheSingleBusinessIdOfOlderDocuments) {
    // A null value gets the same default as a missing key. Access is active unless the document
    // says otherwise, but it holds no permissions.
    const StaffAccess empty = StaffAccess::fromMap(rt::Map{{"businessIds", nullptr}, {"name", nullptr}});
    EXPECT_EQ(empty.userId, "");
    EXPECT_EQ(empty.name, "Staff member");
    EXPECT_EQ(empty.role, "Staff");
    EXPECT_EQ(empty.email, "");
    EXPECT_TRUE(empty.active);
    EXPECT_TRUE(empty.permissions.isEmpty());
    EXPECT_TRUE(empty.businessIds.isEmpty());

    EXPECT_EQ(StaffAccess::fromMap(rt::Map{{"businessId", "b1"}}).businessIds, QStringList{"b1"});
    // An empty single id gives an empty list, not a list with one empty entry.
    EXPECT_EQ(StaffAccess::fromMap(rt::Map{{"businessId", ""}}).businessIds, QStringList{});
    // When the list is there the single id is not read.
    EXPECT_EQ(StaffAccess::fromMap(rt::Map{{"businessIds", rt::List{}}, {"businessId", "b1"}}).businessIds,
              QStringList{});
}

TEST(StaffAccess, AValueOfTheWrongKindFailsTheRead) {
    // These are wrong kinds for the field itself. Unlike a bad entry inside a list, they are not
    // skipped or converted: even the text "true" for "active" throws.
    const std::pair<const char*, rt::Value> cases[] = {
        {"permissions", "dashboard"}, {"businessIds", "b1"}, {"businessId", 5}, {"userId", 1},
        {"ownerId", true},           {"name", 3},           {"email", rt::List{}}, {"role", 1.5},
        {"active", "true"},
    };
    for (const auto& [key, value] : cases)
        EXPECT_THROW(StaffAccess::fromMap(rt::Map{{QString::fromLatin1(key), value}}), rt::TypeError) << key;
}

TEST(StaffAccess, OwnerHoldsEveryPermission) {
    const StaffAccess owner = StaffAccess::owner("uid", "me@example.com", "Kofi");
    EXPECT_EQ(owner.userId, "uid");
    // An owner is their own owner, so both ids are the same.
    EXPECT_EQ(owner.ownerId, "uid");
    EXPECT_TRUE(owner.businessIds.isEmpty());
    EXPECT_EQ(owner.role, "Owner");
    // All 18 permissions of the enumeration; this number changes together with the table at the
    // top.
    EXPECT_EQ(owner.permissions.size(), 18);
    EXPECT_TRUE(owner.active);
    EXPECT_TRUE(owner.isOwner);
}

TEST(StaffAccess, OfflineMapRoundTrip) {
    StaffAccess staff;
    staff.userId = "s1";
    staff.ownerId = "o1";
    // Out of alphabetical order, so a read or write that sorted the ids would show.
    staff.businessIds = {"b2", "b1"};
    staff.name = "Esi";
    staff.email = "esi@example.com";
    staff.role = "Inventory Clerk";
    // Already in enumeration order, so the comparison after reading holds even if the read sorts
    // them.
    staff.permissions = {P::products, P::inventory, P::help};
    // The opposite of the default, so a lost field would be noticed.
    staff.active = false;

    const rt::Map map = staff.toOfflineMap();
    // The keys are compared in order, which pins down the sequence in which they are written.
    EXPECT_EQ(map.keys(), (QStringList{"userId", "ownerId", "businessIds", "name", "email", "role", "permissions",
                                       "active", "isOwner"}));
    // Permissions are stored by name, so the saved map does not depend on their position in the
    // enumeration.
    EXPECT_EQ(map.value("permissions"), rt::Value(rt::List{"products", "inventory", "help"}));
    EXPECT_EQ(map.value("businessIds"), rt::Value(rt::List{"b2", "b1"}));
    EXPECT_EQ(StaffAccess::fromOfflineMap(map), staff);

    const StaffAccess owner = StaffAccess::owner("uid", "", "Kofi");
    // Covers what the staff record leaves out: the owner mark, an empty email and an empty list of
    // businesses.
    EXPECT_EQ(StaffAccess::fromOfflineMap(owner.toOfflineMap()), owner);

    // Only the boolean true makes an owner.
    rt::Map textual = owner.toOfflineMap();
    // The text "true" does not throw here, unlike the same text in "active"; it simply does not
    // count as an owner mark.
    textual.insert("isOwner", "true");
    EXPECT_FALSE(StaffAccess::fromOfflineMap(textual).isOwner);
}

}  // namespace

}  // namespace quorvel_app::accounts
