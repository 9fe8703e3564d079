/*
 * Turns stored member data into a StaffAccess value and back, and derives the owner's form and a
 * reduced form of it. Reading a member map never grants ownership; the offline reading runs the
 * same steps first and only then restores the owner flag that toOfflineMap wrote. Permissions
 * travel as names and are matched against the enumeration on each read, so a name it lacks drops
 * out.
 */
#include "app/accounts/staff_access.h"

#include "app/accounts/staff_member.h"
#include "app/model/map_reading.h"

namespace quorvel_app::accounts {

namespace {

const QString kUserId = QStringLiteral("userId");
const QString kOwnerId = QStringLiteral("ownerId");
const QString kBusinessIds = QStringLiteral("businessIds");
const QString kBusinessId = QStringLiteral("businessId");
const QString kName = QStringLiteral("name");
const QString kEmail = QStringLiteral("email");
const QString kRole = QStringLiteral("role");
const QString kPermissions = QStringLiteral("permissions");
const QString kActive = QStringLiteral("active");
const QString kIsOwner = QStringLiteral("isOwner");

// Every permission named in the list, in enumeration order; other names are ignored.
QList<WorkspacePermission> permissionsFrom(const rt::List& names) {
    // The enumeration is the outer loop, so the result's order does not depend on the stored
    // order, and the break keeps a name listed twice from adding its permission twice. Entries
    // that are not text are skipped.
    QList<WorkspacePermission> out;
    for (WorkspacePermission permission : workspace_permission::kAll) {
        const QString wanted = workspace_permission::name(permission);
        for (const rt::Value& entry : names) {
            if (const QString* text = entry.ifText(); text && *text == wanted) {
                out.append(permission);
                break;
            }
        }
    }
    return out;
}

QStringList businessIdsFrom(const rt::Map& map) {
    QStringList out;
    const rt::Value& ids = map.value(kBusinessIds);
    if (ids.isNull()) {
        // Older member documents name a single business.
        const QString single = map_reading::text(map, kBusinessId);
        if (!single.isEmpty()) out.append(single);
        return out;
    }
    // Blank, repeated and non-text entries are dropped and the stored order stays: ["b2", " ",
    // "b2", 7, "b1"] gives ["b2", "b1"]. A stored empty list ends here as an empty result and does
    // not fall back to the single id.
    for (const rt::Value& entry : map_reading::list(map, kBusinessIds)) {
        const QString* id = entry.ifText();
        if (id && !id->trimmed().isEmpty() && !out.contains(*id)) out.append(*id);
    }
    return out;
}

}  // namespace

StaffAccess StaffAccess::fromMap(const rt::Map& map) {
    StaffAccess access;
    access.permissions = permissionsFrom(map_reading::list(map, kPermissions));
    access.businessIds = businessIdsFrom(map);
    access.userId = map_reading::text(map, kUserId);
    access.ownerId = map_reading::text(map, kOwnerId);
    access.name = map_reading::text(map, kName, QStringLiteral("Staff member"));
    access.email = map_reading::text(map, kEmail);
    access.role = map_reading::text(map, kRole, QStringLiteral("Staff"));
    access.active = map_reading::flag(map, kActive, true);
    // An "isOwner" key in the map is not read here, so a member document cannot make its user an
    // owner.
    access.isOwner = false;
    return access;
}

StaffAccess StaffAccess::owner(const QString& userId, const QString& email, const QString& name) {
    StaffAccess access;
    access.userId = userId;
    access.ownerId = userId;
    access.name = name;
    access.email = email;
    access.role = QStringLiteral("Owner");
    access.permissions = QList<WorkspacePermission>(workspace_permission::kAll.begin(), workspace_permission::kAll.end());
    access.active = true;
    access.isOwner = true;
    return access;
}

rt::Map StaffAccess::toOfflineMap() const {
    // The list is written even when empty, as for an owner, so reading the record back does not
    // look for a single business id.
    rt::List ids;
    for (const QString& id : businessIds) ids.append(id);
    rt::List names;
    for (WorkspacePermission permission : permissions) names.append(workspace_permission::name(permission));
    return rt::Map{
        {kUserId, userId},
        {kOwnerId, ownerId},
        {kBusinessIds, std::move(ids)},
        {kName, name},
        {kEmail, email},
        {kRole, role},
        {kPermissions, std::move(names)},
        {kActive, active},
        {kIsOwner, isOwner},
    };
}

StaffAccess StaffAccess::fromOfflineMap(const rt::Map& map) {
    StaffAccess access = fromMap(map);
    const bool* stored = map.value(kIsOwner).ifBool();
    access.isOwner = stored && *stored;
    return access;
}

StaffAccess StaffAccess::leastAccess() const {
    StaffAccess least = *this;
    const QList<WorkspacePermission> cashier = staff_role::permissionsForRole(StaffRole::cashier);
    // Filtering the person's own list means this can only take permissions away: an Inventory
    // Clerk's default set shrinks to help alone, a Reporter's to salesHistory and help. The active
    // flag is carried over unchanged.
    least.permissions.clear();
    for (WorkspacePermission permission : permissions)
        if (cashier.contains(permission)) least.permissions.append(permission);
    least.role = staff_role::text(StaffRole::cashier);
    least.isOwner = false;
    return least;
}

}  // namespace quorvel_app::accounts
