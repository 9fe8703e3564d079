/*
 * Maps each permission to its stored name and its menu title through one constant table. The name,
 * label and describe functions index the table by the enumeration value, while fromName searches
 * it in kAll order.
 */
#include "app/accounts/workspace_permission.h"

namespace quorvel_app::accounts {

namespace workspace_permission {
namespace {

struct Entry {
    const char* name;
    const char* label;
};

// Indexed by the enumeration's position.
constexpr std::array<Entry, kAll.size()> kEntries{{
    {"dashboard", "Dashboard"},
    {"calendar", "Calendar"},
    {"appointments", "Appointments"},
    {"services", "Services"},
    {"spaStaff", "Staff"},
    {"resources", "Rooms & Resources"},
    {"checkout", "Checkout"},
    {"pointOfSale", "Point of Sale"},
    {"products", "Products"},
    {"inventory", "Inventory"},
    {"purchases", "Purchases"},
    {"customers", "Customers"},
    {"suppliers", "Suppliers"},
    {"salesHistory", "Sales History"},
    {"expenses", "Expenses"},
    {"reports", "Reports"},
    {"settings", "Settings"},
    {"help", "Help"},
}};

// No bounds check, so the value must be a declared enumerator. The rows must follow the
// enumeration's order: salesHistory is value 13 and finds row 13.
const Entry& entry(WorkspacePermission permission) { return kEntries[static_cast<std::size_t>(permission)]; }

}  // namespace

QString name(WorkspacePermission permission) { return QString::fromLatin1(entry(permission).name); }

QString label(WorkspacePermission permission) { return QString::fromUtf8(entry(permission).label); }

QString describe(WorkspacePermission permission) { return QStringLiteral("WorkspacePermission.") + name(permission); }

std::optional<WorkspacePermission> fromName(const QString& value) {
    // Case and spacing count, so "Reports" finds nothing where "reports" does, and an empty string
    // matches no row.
    for (WorkspacePermission permission : kAll)
        if (value == QLatin1String(entry(permission).name)) return permission;
    return std::nullopt;
}

}  // namespace workspace_permission

}  // namespace quorvel_app::accounts
