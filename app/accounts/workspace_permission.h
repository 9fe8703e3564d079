#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorvel_app::accounts {

// What a staff member may open; each value opens the menu entry titled by its label.
enum class WorkspacePermission {
    dashboard,
    calendar,
    appointments,
    services,
    spaStaff,
    resources,
    checkout,
    pointOfSale,
    products,
    inventory,
    purchases,
    customers,
    suppliers,
    salesHistory,
    expenses,
    reports,
    settings,
    help,
};

namespace workspace_permission {

// Every value, in declaration order.
inline constexpr std::array<WorkspacePermission, 18> kAll{
    WorkspacePermission::dashboard,   WorkspacePermission::calendar,     WorkspacePermission::appointments,
    WorkspacePermission::services,    WorkspacePermission::spaStaff,     WorkspacePermission::resources,
    WorkspacePermission::checkout,    WorkspacePermission::pointOfSale,  WorkspacePermission::products,
    WorkspacePermission::inventory,   WorkspacePermission::purchases,    WorkspacePermission::customers,
    WorkspacePermission::suppliers,   WorkspacePermission::salesHistory, WorkspacePermission::expenses,
    WorkspacePermission::reports,     WorkspacePermission::settings,     WorkspacePermission::help,
};

// The stored form ("salesHistory").
QString name(WorkspacePermission permission);
// The title of the menu entry it opens ("Sales History").
QString label(WorkspacePermission permission);
// "WorkspacePermission.salesHistory", for diagnostics.
QString describe(WorkspacePermission permission);
// The value of a stored name, compared exactly; none for a name that is no permission.
std::optional<WorkspacePermission> fromName(const QString& name);

}  // namespace workspace_permission

}  // namespace quorvel_app::accounts
