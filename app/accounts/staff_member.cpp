/*
 * Maps staff roles to their stored texts and default permissions, and answers which role the
 * screens act on. Role texts from documents pass through fromText, and a text it does not know
 * gets the Cashier permissions. StaffMember::fromMap reuses the StaffAccess reading, so both types
 * interpret a document alike.
 */
#include "app/accounts/staff_member.h"

namespace quorvel_app::accounts {

namespace staff_role {
namespace {

using P = WorkspacePermission;

// Indexed by the enumeration's position.
constexpr std::array<const char*, kAll.size()> kTexts{"Manager", "Cashier", "Inventory Clerk", "Reporter"};

}  // namespace

// The enumeration value is the index into kTexts, so the enumeration, kAll and kTexts must keep
// the same order when a role is added.
QString text(StaffRole role) { return QString::fromLatin1(kTexts[static_cast<std::size_t>(role)]); }

std::optional<StaffRole> fromText(const QString& value) {
    for (StaffRole role : kAll)
        if (value == QLatin1String(kTexts[static_cast<std::size_t>(role)])) return role;
    return std::nullopt;
}

QList<WorkspacePermission> permissionsForRole(StaffRole role) {
    switch (role) {
    case StaffRole::manager:
        return QList<WorkspacePermission>(workspace_permission::kAll.begin(), workspace_permission::kAll.end());
    case StaffRole::inventoryClerk:
        return {P::products, P::inventory, P::purchases, P::suppliers, P::reports, P::help};
    case StaffRole::reporter:
        return {P::salesHistory, P::expenses, P::reports, P::help};
    case StaffRole::cashier:
        break;
    }
    // Cashier breaks out of the switch to reach this set, and so would a role added without its
    // own case.
    return {P::pointOfSale, P::customers, P::salesHistory, P::help};
}

QList<WorkspacePermission> permissionsForRole(const QString& role) {
    // For example "Staff", the text read for an absent role, matches no role and yields the four
    // Cashier permissions.
    return permissionsForRole(fromText(role).value_or(StaffRole::cashier));
}

QString currentRole(const StaffAccess* access, const QString& activeWorkspaceRoleLabel) {
    return access ? access->role : activeWorkspaceRoleLabel;
}

bool canManageBusinessSettings(const StaffAccess* access, const QString& activeWorkspaceRoleLabel) {
    if (access && access->isOwner) return true;
    // With nobody signed in, only the label "Manager" passes; a label of "Owner" would not.
    return currentRole(access, activeWorkspaceRoleLabel) == text(StaffRole::manager);
}

}  // namespace staff_role

StaffMember StaffMember::fromMap(const rt::Map& map) {
    const StaffAccess access = StaffAccess::fromMap(map);
    StaffMember member;
    member.userId = access.userId;
    member.businessIds = access.businessIds;
    member.name = access.name;
    member.email = access.email;
    member.role = access.role;
    member.permissions = access.permissions;
    member.active = access.active;
    return member;
}

}  // namespace quorvel_app::accounts
