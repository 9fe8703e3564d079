/*
 * Works out the shown section from three inputs, the last choice, the menu of the active
 * business's kind and the signed-in access, and signals when one of them may have changed it. The
 * choice is a pointer to a menu entry, and _spaMenu records which kind's menu it belongs to, so
 * that a business changing its kind can have the choice carried over by title. A parked purchase
 * order is a separate slot holding a title and a callback.
 */
#include "app/page_contract/navigation_state.h"

#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"

namespace quorvel_app {

NavigationState::NavigationState(const WorkspacesState& workspaces, const SessionState& session, QObject* parent)
    : QObject(parent), _workspaces(workspaces), _session(session) {
    // The retail menu is first used here, always in the light appearance.
    _menus.appMenuItems(AppPalette(true));
    _spaMenu = isSpaBusiness();
    // Another business or a new list: a choice made in the other kind's menu
    // is no entry of this one, so the first entry shows.
    auto another = [this] {
        // _selected stays as it was. Recording the new kind here keeps a later settings change of
        // this business from being taken for a change of kind.
        _spaMenu = isSpaBusiness();
        emit activeMenuChanged();
    };
    connect(&workspaces, &WorkspacesState::activeBusinessChanged, this, another);
    connect(&workspaces, &WorkspacesState::businessesReplaced, this, another);
    connect(&workspaces, &WorkspacesState::businessChanged, this, [this](const BusinessChange& change) {
        if (change.touches(RecordKind::settings) && change.businessId == _workspaces.activeBusinessId())
            followKindOfActiveBusiness();
    });
    // Nothing needs updating here, since activeMenu() reads the access afresh on each call.
    connect(&session, &SessionState::accessChanged, this, &NavigationState::activeMenuChanged);
}

void NavigationState::followKindOfActiveBusiness() {
    const bool spa = isSpaBusiness();
    if (spa == _spaMenu) return;
    // The entry shown in the old kind's menu (a choice left from another
    // business shows its first entry), by its title in the new one.
    const AppMenuItem* shown =
        app_menus::activeMenu(_menus.menuFor(_spaMenu, AppPalette(true)), _session.staffAccess(), _selected);
    // The shown entry had to be looked up before this line, while _spaMenu still named the old
    // kind.
    _spaMenu = spa;
    // menu() asks the active business and so already gives the new kind's entries. With "Reports"
    // shown, the choice becomes the new menu's own "Reports"; if that menu has no accessible entry
    // of the title, the choice is cleared.
    _selected = shown ? app_menus::menuItemForTitle(menu(), _session.staffAccess(), shown->title) : nullptr;
    emit activeMenuChanged();
}

bool NavigationState::isSpaBusiness() const { return app_menus::isSpaBusiness(_workspaces.activeBusiness()); }

const QList<AppMenuItem>& NavigationState::menu() const { return _menus.menuFor(isSpaBusiness(), AppPalette(true)); }

QList<const AppMenuItem*> NavigationState::accessibleMenuItems() const {
    return app_menus::accessibleMenuItems(menu(), _session.staffAccess());
}

bool NavigationState::canAccessMenu(const QString& title) const {
    return app_menus::canAccessMenu(menu(), _session.staffAccess(), title);
}

const AppMenuItem* NavigationState::activeMenu() const {
    return app_menus::activeMenu(menu(), _session.staffAccess(), _selected);
}

QString NavigationState::activeTitle() const {
    const AppMenuItem* active = activeMenu();
    return active ? active->title : QString();
}

// The address of the entry is kept, so it must be one that lives on, such as an entry of menu(),
// and not a temporary copy. The choice is stored before menuItemSelected goes out. Choosing the
// same entry again still emits menuItemSelected, but not activeMenuChanged.
bool NavigationState::selectMenuItem(const AppMenuItem& entry) {
    if (!canAccessMenu(entry.title)) return false;
    setSelectedMenuItem(&entry);
    emit menuItemSelected(entry.title);
    return true;
}

bool NavigationState::selectTitle(const QString& title) {
    const AppMenuItem* entry = app_menus::menuItemForTitle(menu(), _session.staffAccess(), title);
    return entry && selectMenuItem(*entry);
}

void NavigationState::setSelectedMenuItem(const AppMenuItem* entry) {
    // Compares addresses, not titles: entries of the same title in the two menus are different
    // choices.
    if (_selected == entry) return;
    _selected = entry;
    emit activeMenuChanged();
}

void NavigationState::setSidebarCollapsed(bool collapsed) {
    if (_sidebarCollapsed == collapsed) return;
    _sidebarCollapsed = collapsed;
    emit sidebarCollapsedChanged(collapsed);
}

}  // namespace quorvel_app

namespace quorvel_app {

// A newer order replaces the parked one without running its action. hasParkedPurchaseOrder() goes
// by the action alone, so the title may be absent.
void NavigationState::parkPurchaseOrder(std::optional<QString> title, std::function<void()> restore) {
    _parkedTitle = std::move(title);
    _parkedRestore = std::move(restore);
    emit parkedPurchaseOrderChanged();
}

void NavigationState::restoreParkedPurchaseOrder() {
    // The action is taken out and the slot emptied before it runs, so an action that parks an
    // order again does not have it wiped by this call.
    std::function<void()> restore = std::exchange(_parkedRestore, {});
    _parkedTitle.reset();
    emit parkedPurchaseOrderChanged();
    if (restore) restore();
}

void NavigationState::dropParkedPurchaseOrder() {
    // With nothing parked, no signal is sent.
    if (!_parkedRestore && !_parkedTitle) return;
    _parkedRestore = {};
    _parkedTitle.reset();
    emit parkedPurchaseOrderChanged();
}

}  // namespace quorvel_app
