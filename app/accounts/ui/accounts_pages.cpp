/*
 * Ties names to factories in the page registry: "Settings" and "Employees" each return a new page
 * built from the context they are given, while "Switch branch" opens a dialog and returns nothing.
 */
#include "app/accounts/ui/accounts_pages.h"

#include "app/accounts/ui/branch_dialogs.h"
#include "app/accounts/ui/employees_page.h"
#include "app/accounts/ui/settings_page.h"
#include "app/page_contract/page_registry.h"

namespace quorvel_app::accounts::ui {

void registerAccountsPages(PageRegistry& registry) {
    registry.add(QStringLiteral("Settings"), [](PageContext& context) { return new SettingsPage(context); });
    registry.add(QStringLiteral("Employees"), [](PageContext& context) { return new EmployeesPage(context); });
    registry.addAction(QStringLiteral("Switch branch"), [](PageContext& context) { showBusinessSwitcher(context); });
}

}  // namespace quorvel_app::accounts::ui
