#pragma once

#include "app/page_contract/page_context.h"
#include "app/page_contract/page_registry.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace quorvel_app::ui_kit {
class Page;
}

namespace quorvel_app {

class ConnectionBanner;
class MenuEntryDelegate;
class MenuModel;
class NavigationState;
class QuorvelHomePageState;
class TopBar;

// The signed-in frame of the main window: the sidebar (desktop widths), the
// compact strip (below them), the top bar, the banners and the page area. It
// shows the page of the active menu entry, made by the registry on first use
// and kept.
class AppFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesktopWidth = 1180;  // sidebar from here
    static constexpr int kCompactWidth = 900;   // compact spacing below
    static constexpr int kNarrowWidth = 700;    // narrow strip below
    static constexpr int kSidebarWidth = 290;
    static constexpr int kCollapsedSidebarWidth = 92;

    // `registerPages` fills the page registry (registerAllPages in the program).
    AppFrame(QuorvelHomePageState& home, PageContext context,
             const std::function<void(PageRegistry&)>& registerPages, QWidget* parent = nullptr);
    ~AppFrame() override;

    PageRegistry& registry() { return _registry; }
    // The page shown now (a registered page or the "not built yet" panel).
    QWidget* currentPage() const;
    // The page kept for that title, when it was made.
    QWidget* pageForTitle(const QString& title) const;
    bool showsSidebar() const;
    bool showsCompactStrip() const;
    TopBar* topBar() const { return _topBar; }
    ConnectionBanner* banner() const { return _banner; }
    QWidget* drawer() const { return _drawer; }
    QPushButton* parkedPurchaseOrderChip() const { return _parkedChip; }
    void openDrawer();
    void closeDrawer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The constructor's parts: the sidebar, the column of the top bar, banner,
    // strip and pages, the drawer over its scrim, the parked order's chip,
    // and what the menus and the top bar do.
    void _buildSidebar();
    void _buildPageColumn();
    void _buildDrawer(MenuEntryDelegate* delegate);
    void _buildParkedChip();
    void _connectMenus();
    void showActivePage();
    void refreshMenu();
    void updateLayoutMode();
    void placeOverlays();
    void refreshParkedChip();
    void attachTutorialTargets();
    QWidget* makePage(const QString& title, bool spaBusiness);

    QuorvelHomePageState& _home;
    PageContext _context;
    NavigationState& _navigation;
    PageRegistry _registry;
    MenuModel* _menuModel;
    MenuModel* _sidebarModel;  // icons only while collapsed
    QWidget* _sidebar;
    QLabel* _sidebarTitle;
    QLabel* _sidebarRole;
    MenuEntryDelegate* _sidebarDelegate = nullptr;
    MenuEntryDelegate* _stripDelegate = nullptr;
    QListView* _sidebarList;
    QListView* _strip;
    QStackedWidget* _pages;
    TopBar* _topBar;
    ConnectionBanner* _banner;
    QWidget* _drawer;
    QListView* _drawerList;
    QWidget* _scrim;
    QPushButton* _parkedChip;
    QHash<QString, QPointer<QWidget>> _pagesByKey;
};

}  // namespace quorvel_app
