// The one table of the pages of every feature. A feature adds its register
// function here (see page_registry.h).

#include "app/shell/pages/registered_pages.h"

#include "app/accounts/ui/accounts_pages.h"
#include "app/backoffice/ui/backoffice_pages.h"
#include "app/inventory/ui/inventory_pages.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/shell_pages.h"
#include "app/pos/ui/pos_pages.h"
#include "app/spa/ui/spa_pages.h"

#include <array>

namespace quorvel_app {

namespace {

using Register = void (*)(PageRegistry&);

constexpr std::array<Register, 6> kFeaturePages{{
    &registerShellPages,
    &backoffice::ui::registerBackofficePages,
    &pos::ui::registerPosPages,
    &spa::ui::registerSpaPages,
    &inventory::ui::registerInventoryPages,
    &accounts::ui::registerAccountsPages,
}};

}  // namespace

void registerAllPages(PageRegistry& registry) {
    for (Register add : kFeaturePages) add(registry);
}

}  // namespace quorvel_app
