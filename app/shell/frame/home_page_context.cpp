/*
 * Gathers what the home page state offers into the one PageContext that pages are built from, so
 * that a page depends on this bundle and not on the home page itself.
 */
#include "app/page_contract/page_context.h"
#include "app/firebase/sync_feature.h"
#include "app/pos/pos_feature.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/firebase/cloud_connection.h"
#include "app/inventory/inventory_feature.h"
#include "app/spa/spa_feature.h"
#include "app/backoffice/backoffice_feature.h"
#include "app/firebase/older_pages.h"
#include "app/page_contract/global_search.h"

#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/quorvel_home_page_state.h"

namespace quorvel_app {

// The two callbacks are the only parts that do not come from `home`; they are taken by value and
// moved into the context. HelpPage keeps references taken from its context, so what they refer to
// has to outlive such pages.
PageContext homePageContext(QuorvelHomePageState& home, std::function<void(const QString& title)> openMenu,
                            std::function<QWidget*()> dialogParent) {
    // Designated initialisers must follow the order in which PageContext declares its fields, so a
    // new field goes in at its declared place and not simply at the end.
    return PageContext{.workspaces = home.workspaces(),
                       .session = home.session(),
                       .syncStatus = home.syncStatus(),
                       .notifier = home.notifier(),
                       .persistence = home.persistence(),
                       .cloud = home.cloudConnection(),
                       .clock = home.clock(),
                       .navigation = home.navigation(),
                       .tutorialTargets = home.tutorial().targets(),
                       .tour = home.tutorial().tour(),
                       .search = home.globalSearch(),
                       .olderPages = home.sync().olderPages(),
                       .pos = home.pos(),
                       .inventory = home.inventory(),
                       .backoffice = home.backoffice(),
                       .spa = home.spa(),
                       .accounts = home.accounts(),
                       .openMenu = std::move(openMenu),
                       .dialogParent = std::move(dialogParent)};
}

}  // namespace quorvel_app
