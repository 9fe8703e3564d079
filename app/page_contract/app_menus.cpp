/*
 * Builds the retail and spa navigation menus from constant tables and decides which entries a
 * person may open and which page an entry leads to. The title text ties it together: the same
 * string names a menu row, matches a permission's label and selects a route. AppMenus turns a
 * table into a list once and hands out references to it, and the access functions return pointers
 * into that list. Each access decision ends in mayOpen, while showsPage and pageForTitle look only
 * at the title and check no permission, so access has to be settled before they are asked.
 */
#include "app/page_contract/app_menus.h"

#include "app/ui_kit/app_icons.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvel_app {

namespace {

enum class Accent { primary, secondary, tertiary };

// Holds an accent role instead of a colour because the tables are compile-time constants, while
// the palette is known only when a list is built. Titles must stay ASCII: buildMenu decodes them
// as UTF-8, but permissions and routes compare them as Latin-1, so any other character would stop
// matching.
struct MenuEntrySpec {
    const char* title;
    const char* description;
    AppIconKind icon;
    Accent accent;
};

// Row order is menu order, and so decides which entry activeMenu falls back to. Changing a title
// here also means changing its route and its permission label. The count must be exact: with fewer
// rows than 13 the code still compiles, but the remaining rows get a null title and show up as
// blank entries.
constexpr std::array<MenuEntrySpec, 13> kRetailMenu{{
    {"Dashboard", "Review the current business pulse and quick actions.", AppIconKind::dashboard, Accent::primary},
    {"Point of Sale", "Run the counter, cart, checkout, and receipt flow.", AppIconKind::pointOfSale, Accent::primary},
    {"Products", "Manage SKUs, pricing, tags, and product master data.", AppIconKind::category, Accent::tertiary},
    {"Inventory", "Track stock levels and restock alerts.", AppIconKind::inventory, Accent::primary},
    {"Purchases", "Control purchase orders, receiving, and supplier buying.", AppIconKind::shoppingBag,
     Accent::secondary},
    {"Customers", "Handle loyalty profiles and frequent buyers.", AppIconKind::groups, Accent::primary},
    {"Suppliers", "Manage vendors, deliveries, and purchase flow.", AppIconKind::localShipping, Accent::tertiary},
    {"Sales History", "Browse completed orders, receipts, and transaction logs.", AppIconKind::receiptLong,
     Accent::primary},
    {"Expenses", "Track store costs, cash-outs, and operating spend.", AppIconKind::wallet, Accent::secondary},
    {"Reports", "Review sales patterns and shift performance.", AppIconKind::insights, Accent::tertiary},
    {"Employees", "Control cashier shifts, staff roles, and permissions.", AppIconKind::badge, Accent::primary},
    {"Settings", "Set up business details, branding, and preferences.", AppIconKind::settings, Accent::primary},
    {"Help", "Access support, onboarding notes, and guides.", AppIconKind::helpCenter, Accent::primary},
}};

// Must have as many rows as kRetailMenu, since buildMenu and the conditional in permissionsOfKind
// need one array type for both. Titles found in both tables, such as "Customers", share one route
// and one permission lookup.
constexpr std::array<MenuEntrySpec, 13> kSpaMenu{{
    {"Dashboard", "Review today's bookings, revenue, and availability.", AppIconKind::dashboard, Accent::primary},
    {"Calendar", "See the daily therapist and room schedule.", AppIconKind::calendarMonth, Accent::primary},
    {"Appointments", "Create and manage client bookings.", AppIconKind::eventAvailable, Accent::primary},
    {"Services", "Configure treatments, duration, price, and deposits.", AppIconKind::spa, Accent::tertiary},
    {"Customers", "Manage client profiles and contact details.", AppIconKind::groups, Accent::primary},
    {"Staff", "Manage therapists, skills, and working hours.", AppIconKind::badge, Accent::primary},
    {"Rooms & Resources", "Manage treatment rooms and equipment availability.", AppIconKind::meetingRoom,
     Accent::secondary},
    {"Products & Inventory", "Manage retail products and spa consumables.", AppIconKind::inventory,
     Accent::tertiary},
    {"Checkout", "Collect appointment balances and complete services.", AppIconKind::payments, Accent::primary},
    {"Expenses", "Track operating costs and cash-outs.", AppIconKind::wallet, Accent::secondary},
    {"Reports", "Review bookings, service revenue, and utilization.", AppIconKind::insights, Accent::tertiary},
    {"Settings", "Set up spa details, branding, and preferences.", AppIconKind::settings, Accent::primary},
    {"Help", "Access support and guides.", AppIconKind::helpCenter, Accent::primary},
}};

QColor accentColor(Accent accent, const AppPalette& palette) {
    switch (accent) {
    case Accent::primary: return palette.primary();
    case Accent::secondary: return palette.secondary();
    case Accent::tertiary: return palette.tertiary();
    }
    // Reached only by a value outside the enumeration, since the switch returns for each
    // enumerator.
    return palette.primary();
}

QList<AppMenuItem> buildMenu(const std::array<MenuEntrySpec, 13>& specs, const AppPalette& palette) {
    QList<AppMenuItem> items;
    items.reserve(static_cast<qsizetype>(specs.size()));
    for (const MenuEntrySpec& spec : specs) {
        items.append(AppMenuItem{QString::fromUtf8(spec.title), QString::fromUtf8(spec.description),
                                 appIcon(spec.icon), accentColor(spec.accent, palette)});
    }
    return items;
}

// Routing order: the first title that matches wins.
struct Route {
    const char* title;
    ShellPage page;
};

// "Help" has no row on purpose: pageForTitle ends there when nothing matches, and showsPage tests
// it separately. Titles are compared whole, so "Products" does not catch "Products & Inventory".
constexpr std::array<Route, 19> kRoutes{{
    {"Dashboard", ShellPage::dashboard},
    {"Calendar", ShellPage::spaCalendar},
    {"Appointments", ShellPage::spaAppointments},
    {"Checkout", ShellPage::spaCheckout},
    {"Services", ShellPage::spaServices},
    {"Staff", ShellPage::spaStaff},
    {"Rooms & Resources", ShellPage::spaResources},
    {"Products & Inventory", ShellPage::spaProducts},
    {"Point of Sale", ShellPage::pointOfSale},
    {"Products", ShellPage::products},
    {"Inventory", ShellPage::inventory},
    {"Purchases", ShellPage::purchases},
    {"Customers", ShellPage::customers},
    {"Suppliers", ShellPage::suppliers},
    {"Sales History", ShellPage::salesHistory},
    {"Expenses", ShellPage::expenses},
    {"Reports", ShellPage::reports},
    {"Employees", ShellPage::employees},
    {"Settings", ShellPage::settings},
}};

}  // namespace

const QList<AppMenuItem>& AppMenus::appMenuItems(const AppPalette& palette) {
    // The palette counts only on the first call; later calls return the stored list whatever
    // palette they pass. Rebuilding it would invalidate the entry pointers callers hold.
    if (!_appMenuItems) _appMenuItems = buildMenu(kRetailMenu, palette);
    return *_appMenuItems;
}

const QList<AppMenuItem>& AppMenus::spaMenuItems(const AppPalette& palette) {
    if (!_spaMenuItems) _spaMenuItems = buildMenu(kSpaMenu, palette);
    return *_spaMenuItems;
}

namespace app_menus {

// No active business counts as not a spa, which leads to the retail menu.
bool isSpaBusiness(const BusinessWorkspace* activeBusiness) {
    return activeBusiness != nullptr && activeBusiness->businessCategory == QLatin1String("service") &&
           activeBusiness->serviceType == QLatin1String("spa");
}

QList<accounts::WorkspacePermission> permissionsOfKind(bool spaBusiness) {
    QList<accounts::WorkspacePermission> permissions;
    // Walking the permissions on the outside gives enumeration order instead of menu order. Titles
    // within one table are distinct, so a permission is added at most once.
    for (accounts::WorkspacePermission permission : accounts::workspace_permission::kAll) {
        const QString label = accounts::workspace_permission::label(permission);
        for (const MenuEntrySpec& entry : spaBusiness ? kSpaMenu : kRetailMenu)
            if (label == QLatin1String(entry.title)) permissions.append(permission);
    }
    return permissions;
}

QList<accounts::WorkspacePermission> permissionsOfKinds(const QList<const BusinessWorkspace*>& businesses) {
    // An empty list leaves both flags false and yields no permissions. A null element counts as
    // retail, because isSpaBusiness is false for it.
    const bool spa = std::any_of(businesses.begin(), businesses.end(), isSpaBusiness);
    const bool retail = std::any_of(businesses.begin(), businesses.end(),
                                    [](const BusinessWorkspace* business) { return !isSpaBusiness(business); });
    QList<accounts::WorkspacePermission> permissions;
    const QList<accounts::WorkspacePermission> spaOnes = spa ? permissionsOfKind(true) : QList<accounts::WorkspacePermission>{};
    const QList<accounts::WorkspacePermission> retailOnes =
        retail ? permissionsOfKind(false) : QList<accounts::WorkspacePermission>{};
    // A second walk over the enumeration, rather than joining the two lists, keeps the order and
    // returns a permission found in both kinds only once.
    for (accounts::WorkspacePermission permission : accounts::workspace_permission::kAll)
        if (spaOnes.contains(permission) || retailOnes.contains(permission)) permissions.append(permission);
    return permissions;
}

std::optional<accounts::WorkspacePermission> permissionForTitle(const QString& title) {
    for (accounts::WorkspacePermission permission : accounts::workspace_permission::kAll) {
        if (accounts::workspace_permission::label(permission) == title) return permission;
    }
    return std::nullopt;
}

// The null test must come first, as the later lines dereference `access`. For staff, a title that
// no permission carries is refused. Whether the title is in a menu at all is not checked here;
// menuItemForTitle does that.
bool mayOpen(const QString& title, const accounts::StaffAccess* access) {
    if (access == nullptr || access->isOwner) return true;
    if (title == QLatin1String("Settings") || title == QLatin1String("Help")) return true;
    const std::optional<accounts::WorkspacePermission> permission = permissionForTitle(title);
    return permission && access->hasPermission(*permission);
}

// The pointers stay valid only while `menu` is alive and unmodified, so pass the stored list, not
// a temporary.
QList<const AppMenuItem*> accessibleMenuItems(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access) {
    QList<const AppMenuItem*> accessible;
    for (const AppMenuItem& item : menu) {
        if (mayOpen(item.title, access)) accessible.append(&item);
    }
    return accessible;
}

bool canAccessMenu(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access, const QString& title) {
    return menuItemForTitle(menu, access, title) != nullptr;
}

const AppMenuItem* activeMenu(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access,
                              const AppMenuItem* selected) {
    const QList<const AppMenuItem*> accessible = accessibleMenuItems(menu, access);
    // Compares addresses. After a switch from a shop to a spa, the shop's "Customers" entry is not
    // found in the spa list, so the first accessible entry is shown instead.
    if (selected != nullptr && accessible.contains(selected)) return selected;
    return accessible.isEmpty() ? nullptr : accessible.first();
}

// Goes by title, unlike activeMenu: an entry of the other menu passes here when `menu` has an
// accessible entry of the same title.
bool maySelect(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access, const AppMenuItem& entry) {
    return canAccessMenu(menu, access, entry.title);
}

const AppMenuItem* menuItemForTitle(const QList<AppMenuItem>& menu, const accounts::StaffAccess* access,
                                    const QString& title) {
    for (const AppMenuItem& item : menu) {
        if (item.title == title && mayOpen(item.title, access)) return &item;
    }
    return nullptr;
}

bool showsPage(ShellPage page, const QString& activeTitle) {
    // Handled before the loop because the loop tests only the first route of a page, and this page
    // answers to two titles. For "Checkout", both this page and spaCheckout therefore report true,
    // while pageForTitle gives spaCheckout alone.
    if (page == ShellPage::spaAppointments) {
        return activeTitle == QLatin1String("Appointments") || activeTitle == QLatin1String("Checkout");
    }
    if (page == ShellPage::help) return activeTitle == QLatin1String("Help");
    for (const Route& route : kRoutes) {
        if (route.page == page) return activeTitle == QLatin1String(route.title);
    }
    return false;
}

ShellPage pageForTitle(const QString& activeTitle) {
    for (const Route& route : kRoutes) {
        if (activeTitle == QLatin1String(route.title)) return route.page;
    }
    // Reached by "Help" itself as well as by an empty or unknown title. For an unknown title
    // showsPage(ShellPage::help, ...) is still false, so the two functions agree on help only for
    // the exact title.
    return ShellPage::help;
}

}  // namespace app_menus

}  // namespace quorvel_app
