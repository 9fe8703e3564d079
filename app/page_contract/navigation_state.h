#pragma once

#include "app/page_contract/app_menus.h"

#include <QObject>

#include <functional>
#include <optional>

namespace quorvel_app {

class SessionState;
class WorkspacesState;

// Which section of the main window is open. The entry chosen last is kept as
// chosen; the entry shown (activeMenu) is derived from it, the active
// business's menu and the signed-in access every time, so a business switch
// or an access change takes effect without clearing the choice.
class NavigationState : public QObject {
    Q_OBJECT
public:
    NavigationState(const WorkspacesState& workspaces, const SessionState& session, QObject* parent = nullptr);

    bool isSpaBusiness() const;
    // The menu of the active business's kind, whole.
    const QList<AppMenuItem>& menu() const;
    // The entries the signed-in access may open, in menu order.
    QList<const AppMenuItem*> accessibleMenuItems() const;
    bool canAccessMenu(const QString& title) const;
    // The entry whose page is shown; null only when nothing is accessible.
    const AppMenuItem* activeMenu() const;
    QString activeTitle() const;
    const AppMenuItem* selectedMenuItem() const { return _selected; }

    // Opens the entry's section when the access may; false (nothing changed) otherwise.
    bool selectMenuItem(const AppMenuItem& entry);
    // The accessible entry with that title, when there is one.
    bool selectTitle(const QString& title);
    // Sets the choice without the access test (the drawer, sign-in, logout).
    void setSelectedMenuItem(const AppMenuItem* entry);

    // One purchase order parked at a time: its title and the action that
    // reopens its dialog.
    const std::optional<QString>& parkedPurchaseOrderTitle() const { return _parkedTitle; }
    bool hasParkedPurchaseOrder() const { return bool(_parkedRestore); }
    void parkPurchaseOrder(std::optional<QString> title, std::function<void()> restore);
    // Removes the chip, then runs the parked action.
    void restoreParkedPurchaseOrder();
    // Drops it without running it (logout).
    void dropParkedPurchaseOrder();

    bool isSidebarCollapsed() const { return _sidebarCollapsed; }
    void setSidebarCollapsed(bool collapsed);

signals:
    // The shown entry may have changed (selection, business, access).
    void activeMenuChanged();
    // A choice through selectMenuItem took effect.
    void menuItemSelected(const QString& title);
    void sidebarCollapsedChanged(bool collapsed);
    void parkedPurchaseOrderChanged();

private:
    // The active business's own fields changed: when that made it another
    // kind, the choice moves to the entry of the same title in the new menu
    // (the first entry when it has none), so the menu, the page and the title
    // follow at once.
    void followKindOfActiveBusiness();

    const WorkspacesState& _workspaces;
    const SessionState& _session;
    // Built once per engine; the accents follow the light palette of the start.
    mutable AppMenus _menus;
    const AppMenuItem* _selected = nullptr;
    // The kind whose menu the choice points into.
    bool _spaMenu = false;
    bool _sidebarCollapsed = false;
    std::optional<QString> _parkedTitle;
    std::function<void()> _parkedRestore;
};

}  // namespace quorvel_app
