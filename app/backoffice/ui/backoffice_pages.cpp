/*
 * Enters the back-office pages in the registry by title, each with a factory that builds its page
 * only when called with a PageContext, so registering creates no page.
 */
#include "app/backoffice/ui/backoffice_pages.h"

#include "app/backoffice/ui/dashboard_page.h"
#include "app/backoffice/ui/expenses_page.h"
#include "app/backoffice/ui/purchasing_pages.h"
#include "app/backoffice/ui/reports_page.h"
#include "app/page_contract/page_registry.h"

namespace quorvel_app::backoffice::ui {

void registerBackofficePages(PageRegistry& registry) {
    registry.add(QStringLiteral("Reports"), [](PageContext& context) { return new ReportsPage(context); },
                 PageKind::retail);
    registry.add(QStringLiteral("Dashboard"), [](PageContext& context) { return new DashboardPage(context); },
                 PageKind::retail);
    // A spa keeps its expenses on the same page.
    registry.add(QStringLiteral("Expenses"), [](PageContext& context) { return new ExpensesPage(context); });
    // Suppliers and Purchases pass no page kind, like Expenses, whereas Reports and Dashboard are
    // registered as retail.
    registry.add(QStringLiteral("Suppliers"), [](PageContext& context) { return new SuppliersPage(context); });
    registry.add(QStringLiteral("Purchases"), [](PageContext& context) { return new PurchasesPage(context); });
}

}  // namespace quorvel_app::backoffice::ui
