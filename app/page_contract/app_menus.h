#pragma once

#include "app/accounts/staff_access.h"
#include "app/accounts/workspace_permission.h"
#include "app/model/business_workspace.h"
#include "app/ui_kit/app_menu_item.h"
#include "app/ui_kit/app_palette.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app {

// The two navigation menus of one app instance. Each list is built the first
// time it is asked for, with the accents of the palette in force then, and
// kept unchanged for the rest of the run: the pages compare entries by
// identity, so the lists never move once built.
class AppMenus {
public:
    // Retail and wholesale businesses.
    const QList<AppMenuItem>& appMenuItems(const AppPalette& palette);
    // Spa businesses.
    const QList<AppMenuItem>& spaMenuItems(const AppPalette& palette);
    // The menu of a business of that kind.
    const QList<AppMenuItem>& menuFor(bool spaBusiness, const AppPalette& palette) {
        return spaBusiness ? spaMenuItems(palette) : appMenuItems(palette);
    }

    bool hasAppMenuItems() const { return _appMenuItems.has_value(); }
    bool hasSpaMenuItems() const { return _spaMenuItems.has_value(); }

private:
    std::optional<QList<AppMenuItem>> _appMenuItems;
    std::optional<QList<AppMenuItem>> _spaMenuItems;
};

// Who may open what, over a menu list. `access` is none while nobody is signed
// in (the demo workspaces), which opens the whole menu, as does an owner's.
namespace app_menus {

// Whether the spa menu applies: the active workspace (none while there are no
// workspaces) is a service business of the spa type, both compared exactly.
bool isSpaBusiness(const BusinessWorkspace* activeBusiness);

// The permissions that open an entry of the menu of a business of that kind,
// in enumeration order: a shop's staff are never offered the spa's calendar,
// appointments, services, therapists, rooms or checkout, a spa's never the
// till, products, inventory, purchases, suppliers or sales history.
QList<accounts::WorkspacePermission> permissionsOfKind(bool spaBusiness);
// Those of every kind among `businesses`, in enumeration order.
QList<accounts::WorkspacePermission> permissionsOfKinds(const QList<const BusinessWorkspace*>& businesses);

// The permission that opens the entry of that title; none for titles no
// permission carries ("Employees", "Products & Inventory", unknown titles).
std::optional<accounts::WorkspacePermission> permissionForTitle(const QString& title);

// Whether `access` may open an entry titled `title`: owners and signed-out
// users always; staff for "Settings" and "Help" and for titles whose
// permission they hold.
bool mayOpen(const QString& title, const accounts::StaffAccess* access);

// The entries `access` may open, in menu order, pointing into `menu`.
QList<const AppMenuItem*> accessibleMenuItems(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access);

// An accessible entry of `menu` has exactly this title.
bool canAccessMenu(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access, const QString& title);

// The entry whose page is shown: `selected` when it is one of the accessible
// entries of `menu` (the same entry, not merely the same title), else the
// first accessible entry; none only when nothing is accessible.
const AppMenuItem* activeMenu(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access,
                              const AppMenuItem* selected);

// Whether a choice of `entry` is taken: its title must be open to `access` in
// `menu` (the active business's menu). A refused choice changes nothing.
bool maySelect(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access, const AppMenuItem& entry);

// The entry a jump by title selects (notifications, search, tour, shortcuts):
// the entry of `menu` with that title when `access` may open it, else none,
// which the caller ignores.
const AppMenuItem* menuItemForTitle(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access,
                                    const QString& title);

}  // namespace app_menus

// The pages the active entry's title selects, one per page test of the home
// page (showsPage) and one per route (pageForTitle).
enum class ShellPage {
    dashboard,
    spaCalendar,
    spaAppointments,
    spaCheckout,
    spaServices,
    spaStaff,
    spaResources,
    spaProducts,
    pointOfSale,
    products,
    inventory,
    purchases,
    customers,
    suppliers,
    salesHistory,
    expenses,
    reports,
    employees,
    settings,
    help,
};

namespace app_menus {

// The page test of `page` for the active title ("Appointments" and
// "Checkout" both show the appointments page; "Help" shows help).
bool showsPage(ShellPage page, const QString& activeTitle);

// The route of the active title: the first page of the routing order whose
// title matches; a title no route knows shows the Help page. "Dashboard" and
// "Reports" open the spa or the retail page by the business's kind, which the
// router decides.
ShellPage pageForTitle(const QString& activeTitle);

}  // namespace app_menus

}  // namespace quorvel_app
