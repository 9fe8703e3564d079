#include "app/backoffice/ui/backoffice_pages.h"

#include "app/backoffice/ui/reports_page.h"
#include "app/shell/frame/page_registry.h"

namespace stallwick_app {

void registerBackofficePages(PageRegistry& registry) {
    registry.add(QStringLiteral("Reports"), [](PageContext& context) { return new ReportsPage(context); },
                 PageKind::retail);
}

}  // namespace stallwick_app
