#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace rt {
class Clock;
}

namespace quorvel_app {
class Notifier;
}

namespace quorvel_app::ui_kit {
class TutorialTargets;
}

namespace quorvel_app::tutorial {
class TutorialTour;
}

namespace quorvel_app {

namespace accounts { class AccountsFeature; }
namespace backoffice { class BackofficeFeature; }
namespace firebase { class CloudConnection; }
class GlobalSearch;
namespace inventory { class InventoryFeature; }
class NavigationState;
namespace firebase { class OlderPages; }
namespace pos { class PosFeature; }
class SessionState;
namespace spa { class SpaFeature; }
class QuorvelHomePageState;
class SyncStatus;
class WorkspacePersistence;
class WorkspacesState;

// What a page factory receives: the shared services and the features, each
// page using its own. Everything here outlives every page: the frame owns the
// pages and the home state owns what they reference. A page keeps the
// references it needs, never a pointer to another page.
struct PageContext {
    WorkspacesState& workspaces;
    SessionState& session;
    SyncStatus& syncStatus;
    quorvel_app::Notifier& notifier;
    WorkspacePersistence& persistence;
    firebase::CloudConnection& cloud;
    rt::Clock& clock;
    // The menu: which entries the signed-in access may open, the parked
    // purchase order.
    NavigationState& navigation;
    // The guided tour: the regions a page attaches for its steps, and the
    // tour itself, which a page may start or resume.
    ui_kit::TutorialTargets& tutorialTargets;
    tutorial::TutorialTour& tour;
    // The global search's record requests (a sale, a purchase order).
    GlobalSearch& search;
    // Older records of a workspace list, a page at a time.
    firebase::OlderPages& olderPages;
    pos::PosFeature& pos;
    inventory::InventoryFeature& inventory;
    backoffice::BackofficeFeature& backoffice;
    spa::SpaFeature& spa;
    accounts::AccountsFeature& accounts;
    // Selects the menu entry with that title when the signed-in access may
    // open it (a jump to another feature's page); ignored otherwise.
    std::function<void(const QString& title)> openMenu;
    // The parent of dialogs that belong to no page (the main window's root).
    std::function<QWidget*()> dialogParent;
};

// The context of the pages of `home`'s frame (and of a test's page on the
// real home).
PageContext homePageContext(QuorvelHomePageState& home, std::function<void(const QString& title)> openMenu = {},
                            std::function<QWidget*()> dialogParent = {});

}  // namespace quorvel_app
