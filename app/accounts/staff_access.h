#pragma once

#include "app/accounts/workspace_permission.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel_app::accounts {

// What the signed-in user may do: the owner of the business account, or a
// staff member the owner created.
struct StaffAccess {
    QString userId;
    QString ownerId;  // the owner's user id; an owner's own id for an owner
    QStringList businessIds;  // workspaces a staff member may open, no duplicates; empty for an owner
    QString name;
    QString email;
    QString role;
    QList<WorkspacePermission> permissions;  // no duplicates
    bool active = true;
    bool isOwner = false;

    bool hasPermission(WorkspacePermission permission) const { return permissions.contains(permission); }

    // Reads a member map (a business_members document with "userId" added).
    // Missing or null keys take defaults; a value of the wrong kind throws
    // rt::TypeError. Never an owner.
    static StaffAccess fromMap(const rt::Map& map);
    // The owner's access: every permission. `email` is empty when the account has none.
    static StaffAccess owner(const QString& userId, const QString& email, const QString& name);

    // The form kept in the offline sign-in record.
    rt::Map toOfflineMap() const;
    // Reads the offline form like a member map; owner only when "isOwner" is exactly true.
    static StaffAccess fromOfflineMap(const rt::Map& map);
    // The least the same person may do, for an offline record whose access the
    // cloud did not vouch for: a Cashier's permissions among its own, never an owner.
    StaffAccess leastAccess() const;

    friend bool operator==(const StaffAccess&, const StaffAccess&) = default;
};

}  // namespace quorvel_app::accounts
