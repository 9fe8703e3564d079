#pragma once

#include "app/accounts/staff_access.h"
#include "app/accounts/workspace_permission.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace quorvel_app::accounts {

// The roles an owner gives a staff member. Stored in member documents as their
// texts; a stored role outside these is kept as it is (read as "Staff" when absent).
enum class StaffRole {
    manager,
    cashier,
    inventoryClerk,
    reporter,
};

namespace staff_role {

// The roles the staff dialogs offer, in their order.
inline constexpr std::array<StaffRole, 4> kAll{
    StaffRole::manager,
    StaffRole::cashier,
    StaffRole::inventoryClerk,
    StaffRole::reporter,
};

// The role a new staff user starts with.
inline constexpr StaffRole kDefault = StaffRole::cashier;

// "Manager", "Cashier", "Inventory Clerk", "Reporter".
QString text(StaffRole role);
// The role of a stored text, compared exactly; none for any other text.
std::optional<StaffRole> fromText(const QString& text);

// The default permissions of a role text, compared exactly (case matters):
// every permission for "Manager", the Cashier set for any text that is not
// one of the other roles. A new list each time, in enumeration order.
QList<WorkspacePermission> permissionsForRole(const QString& role);
QList<WorkspacePermission> permissionsForRole(StaffRole role);

// The role the screens work with: the signed-in user's, else (nobody signed
// in) the active workspace's role label.
QString currentRole(const StaffAccess* access, const QString& activeWorkspaceRoleLabel);
// Whether the business profile, taxes and logo may be changed: an owner, or
// a current role of exactly "Manager".
bool canManageBusinessSettings(const StaffAccess* access, const QString& activeWorkspaceRoleLabel);

}  // namespace staff_role

// One entry of the owner's staff list.
struct StaffMember {
    QString userId;
    QStringList businessIds;  // in the order they are stored, no duplicates
    QString name;
    QString email;
    QString role;
    QList<WorkspacePermission> permissions;  // enumeration order, no duplicates
    bool active = true;

    bool hasPermission(WorkspacePermission permission) const { return permissions.contains(permission); }

    // Reads a member map as StaffAccess::fromMap does (same defaults, same
    // failures) and keeps the member's part of it.
    static StaffMember fromMap(const rt::Map& map);

    friend bool operator==(const StaffMember&, const StaffMember&) = default;
};

}  // namespace quorvel_app::accounts
