/*
 * Builds the main frame and keeps its menus, layout and page area in step with the navigation
 * state. A click in a menu only changes that state; its change signal then refreshes the selection
 * and shows the page, which is created on first use and cached by key. The width decides between
 * the sidebar and the compact strip, and is evaluated again on every resize. The drawer, its scrim
 * and the parked order's button lie outside the layouts, so they are positioned and stacked by
 * hand.
 */
#include "app/shell/frame/app_frame.h"

#include "app/accounts/admin/accounts_feature.h"
#include "app/accounts/app_update_controller.h"
#include "app/shell/frame/connection_banner.h"
#include "app/shell/frame/menu_entry_delegate.h"
#include "app/shell/frame/menu_model.h"
#include "app/shell/frame/top_bar.h"
#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/app_theme.h"
#include "app/shell/frame/not_built_panel.h"
#include "app/page_contract/navigation_state.h"
#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel_app {

namespace {

// A menu list over `model`, drawn by `delegate`: no frame and no horizontal
// scroll bar, hover shown, rows laid out again as the width changes.
QListView* menuList(const QString& objectName, const QString& accessibleName, MenuModel* model,
                    MenuEntryDelegate* delegate, int spacing) {
    // Created without a parent; the layout it is added to gives it one. The view does not own its
    // model or delegate, so one model can feed several lists.
    auto* list = new QListView;
    list->setObjectName(objectName);
    list->setAccessibleName(accessibleName);
    list->setModel(model);
    list->setSpacing(spacing);
    list->setItemDelegate(delegate);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without mouse tracking and the hover attribute, the rows would not follow the pointer while
    // no button is pressed.
    list->setMouseTracking(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setResizeMode(QListView::Adjust);
    list->viewport()->setAttribute(Qt::WA_Hover);
    return list;
}

}  // namespace

// The order of the steps matters: pages are registered before the first one is shown, the strip
// exists before the page column adds it, and every list exists before the menus are connected,
// filled and given tutorial targets. _navigation is bound from the member _context, which is
// declared before it, because the parameter has already been moved from.
AppFrame::AppFrame(QuorvelHomePageState& home, PageContext context,
                   const std::function<void(PageRegistry&)>& registerPages, QWidget* parent)
    : QWidget(parent),
      _home(home),
      _context(std::move(context)),
      _navigation(_context.navigation),
      _menuModel(new MenuModel(this)),
      _sidebarModel(new MenuModel(this)) {
    setObjectName(QStringLiteral("appFrame"));
    setAttribute(Qt::WA_StyledBackground, true);
    // Calling an empty std::function would throw, so a frame may also be built without a
    // registration function.
    if (registerPages) registerPages(_registry);

    _sidebarDelegate = new MenuEntryDelegate(MenuEntryDelegate::Kind::sidebar, this);
    _stripDelegate = new MenuEntryDelegate(MenuEntryDelegate::Kind::strip, this);
    auto* drawerDelegate = new MenuEntryDelegate(MenuEntryDelegate::Kind::drawer, this);
    // "Settings" carries a red "Update" badge and dot while a newer version is known.
    for (MenuEntryDelegate* delegate : {_sidebarDelegate, _stripDelegate, drawerDelegate})
        delegate->setBadgeOf([this](const AppMenuItem& item) {
            // The state is read at each call and not stored in the entries, so a change needs only
            // a repaint of the lists.
            return item.title == QLatin1String("Settings") && _home.accounts().appUpdates().hasAvailableAppUpdate()
                       ? QStringLiteral("Update")
                       : QString();
        });
    _buildSidebar();
    _strip = menuList(QStringLiteral("compactStrip"), QStringLiteral("Sections"), _menuModel, _stripDelegate, 4);
    _strip->setFlow(QListView::LeftToRight);
    _strip->setWrapping(false);
    _buildPageColumn();
    _buildDrawer(drawerDelegate);
    _buildParkedChip();
    _connectMenus();
    refreshMenu();
    showActivePage();
    updateLayoutMode();
    attachTutorialTargets();
}

void AppFrame::_buildSidebar() {
    _sidebar = new QWidget;
    _sidebar->setObjectName(QStringLiteral("desktopSidebar"));
    _sidebar->setAccessibleName(QStringLiteral("Sidebar"));
    auto* sidebarColumn = new QVBoxLayout(_sidebar);
    _sidebarTitle = new QLabel;
    _sidebarTitle->setObjectName(QStringLiteral("sidebarBusinessName"));
    _sidebarTitle->setWordWrap(true);
    // Caps a wrapped name at two lines: with a line spacing of 20 the limit is 42 pixels.
    _sidebarTitle->setMaximumHeight(2 * QFontMetrics(app_theme::font(app_theme::TextStyle::titleSmall)).lineSpacing() + 2);
    _sidebarTitle->setFont(app_theme::font(app_theme::TextStyle::titleSmall, QFont::Bold));
    _sidebarRole = new QLabel;
    _sidebarRole->setObjectName(QStringLiteral("sidebarRole"));
    _sidebarList =
        menuList(QStringLiteral("sidebarMenu"), QStringLiteral("Main menu"), _sidebarModel, _sidebarDelegate, 4);
    sidebarColumn->addWidget(_sidebarTitle);
    sidebarColumn->addWidget(_sidebarRole);
    sidebarColumn->addWidget(_sidebarList, 1);
}

// The sidebar beside a column of the top bar, the connection banner, the
// compact strip and the page area.
void AppFrame::_buildPageColumn() {
    _pages = new QStackedWidget;
    _pages->setObjectName(QStringLiteral("pageArea"));
    _topBar = new TopBar(_home);
    // The frame decides its layout from the width it gets, so nothing in it
    // may hold the window wider than that.
    _topBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _pages->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    _strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _banner = new ConnectionBanner(_home);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(_topBar);
    column->addWidget(_banner);
    column->addWidget(_strip);
    column->addWidget(_pages, 1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_sidebar);
    row->addLayout(column, 1);
}

// The drawer over a scrim, for widths without the sidebar.
void AppFrame::_buildDrawer(MenuEntryDelegate* delegate) {
    // The scrim and the drawer are children of the frame but in no layout; placeOverlays() gives
    // them their geometry.
    _scrim = new QWidget(this);
    _scrim->setObjectName(QStringLiteral("drawerScrim"));
    // Black at 45 % over the page; a plain widget paints its style-sheet
    // background only when asked to.
    _scrim->setAttribute(Qt::WA_StyledBackground, true);
    _scrim->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 115);"));
    _scrim->hide();
    _drawer = new QWidget(this);
    _drawer->setObjectName(QStringLiteral("mainMenuDrawer"));
    _drawer->setAccessibleName(QStringLiteral("Main Menu"));
    _drawer->setAttribute(Qt::WA_StyledBackground, true);
    _drawer->setFixedWidth(320);
    auto* drawerColumn = new QVBoxLayout(_drawer);
    auto* drawerHead = new QHBoxLayout;
    auto* drawerTitle = new QLabel(QStringLiteral("Main Menu"));
    drawerTitle->setFont(app_theme::font(app_theme::TextStyle::titleMedium));
    drawerTitle->setAccessibleName(drawerTitle->text());
    auto* drawerClose = new QPushButton(QStringLiteral("Close"));
    drawerClose->setObjectName(QStringLiteral("drawerClose"));
    drawerClose->setAccessibleName(QStringLiteral("Close"));
    drawerClose->setFlat(true);
    drawerHead->addWidget(drawerTitle, 1);
    drawerHead->addWidget(drawerClose);
    drawerColumn->addLayout(drawerHead);
    auto* drawerText = new QLabel(QStringLiteral("Choose a section of the POS workspace."));
    drawerText->setAccessibleName(drawerText->text());
    drawerColumn->addWidget(drawerText);
    // Shares _menuModel with the compact strip, so both list the same entries and one index
    // selects the row in both.
    _drawerList = menuList(QStringLiteral("drawerMenu"), QStringLiteral("Main Menu"), _menuModel, delegate, 5);
    drawerColumn->addWidget(_drawerList, 1);
    _drawer->hide();
    connect(drawerClose, &QPushButton::clicked, this, &AppFrame::closeDrawer);
}

// The parked purchase order, bottom right.
void AppFrame::_buildParkedChip() {
    _parkedChip = new QPushButton(this);
    _parkedChip->setObjectName(QStringLiteral("parkedPurchaseOrder"));
    _parkedChip->hide();
    // The click changes only the navigation state; the button's text and visibility follow in
    // refreshParkedChip(), run by the signal connected below.
    connect(_parkedChip, &QPushButton::clicked, this, [this] { _navigation.restoreParkedPurchaseOrder(); });
    connect(&_navigation, &NavigationState::parkedPurchaseOrderChanged, this, &AppFrame::refreshParkedChip);
}

void AppFrame::_connectMenus() {
    // The badge is not part of the model, so no model signal announces its change and the visible
    // rows are repainted explicitly.
    connect(&_context.accounts, &accounts::AccountsFeature::appUpdateChanged, this, [this] {
        for (QListView* view : {_sidebarList, _strip, _drawerList}) view->viewport()->update();
    });
    connect(_topBar, &TopBar::drawerRequested, this, &AppFrame::openDrawer);
    connect(_topBar, &TopBar::businessSwitcherRequested, this,
            [this] { _registry.runAction(QStringLiteral("Switch branch"), _context); });
    // The drawer sets the choice directly, without preparing the transaction window.
    connect(_drawerList, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Row numbers match positions in entries(), so the clicked row picks its entry directly.
        // The drawer closes even if the index is invalid.
        if (index.isValid()) _navigation.setSelectedMenuItem(_menuModel->entries().at(index.row()));
        closeDrawer();
    });
    // The icons-only state and the row kind are switched first; the entries and the current rows
    // are then set again on the changed lists.
    connect(&_navigation, &NavigationState::sidebarCollapsedChanged, this, [this] {
        updateLayoutMode();
        refreshMenu();
    });
    // Serves two lists with different models, so the entry is looked up in the model the index
    // came from. The cast holds because menuList() accepts nothing but a MenuModel.
    auto choose = [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        const auto* model = static_cast<const MenuModel*>(index.model());
        _navigation.selectMenuItem(*model->entries().at(index.row()));
    };
    connect(_sidebarList, &QListView::clicked, this, choose);
    connect(_strip, &QListView::clicked, this, choose);
    // The sidebar, strip and drawer do not switch pages themselves; the highlighted row and the
    // page both change here, whatever caused the new choice.
    connect(&_navigation, &NavigationState::activeMenuChanged, this, [this] {
        refreshMenu();
        showActivePage();
    });
}

void AppFrame::attachTutorialTargets() {
    ui_kit::TutorialTargets& targets = _context.tutorialTargets;
    targets.attach(tutorial::tutorial_keys::kSidebar, _sidebar);
    targets.attach(tutorial::tutorial_keys::kCompactStrip, _strip);
    // One key per entry, on the row that draws it; an entry the access hides
    // has no row and so no region.
    auto entryOf = [&targets](const QString& key, QListView* list, MenuModel* model, const QString& title) {
        // The row is looked up at each call, since refreshMenu() can replace the entries after the
        // target was attached. The model and title are captured by value because the callbacks
        // outlive this loop.
        auto indexOf = [model, title] { return model->index(model->rowOfTitle(title), 0); };
        targets.attach(
            key, list->viewport(),
            [list, indexOf]() -> std::optional<QRect> {
                const QModelIndex index = indexOf();
                if (!index.isValid()) return std::nullopt;
                const QRect row = list->visualRect(index);
                return row.isValid() ? std::optional<QRect>(row) : std::nullopt;
            },
            [list, indexOf] {
                // Brings the row to the middle of the list; the rectangle reported above depends
                // on the scroll position.
                const QModelIndex index = indexOf();
                if (index.isValid()) list->scrollTo(index, QAbstractItemView::PositionAtCenter);
            });
    };
    // Each title gets two targets, one in the sidebar and one in the strip; the drawer's rows get
    // none.
    for (const QString& title : _home.tutorial().menuTitlesWithKeys()) {
        entryOf(tutorial::tutorial_keys::sidebarEntry(title), _sidebarList, _sidebarModel, title);
        entryOf(tutorial::tutorial_keys::compactStripEntry(title), _strip, _menuModel, title);
    }
    _topBar->attachTutorialTargets(targets);
}

AppFrame::~AppFrame() = default;

QWidget* AppFrame::currentPage() const { return _pages->currentWidget(); }

// Tries the possible keys in order, so "Sales" is looked up as "Sales", "Sales#retail",
// "Sales#spa" and "#missing/Sales", and the first living page wins. value() adds no entry for an
// unknown key, and nothing is created here.
QWidget* AppFrame::pageForTitle(const QString& title) const {
    for (const QString& key : {title, title + QStringLiteral("#retail"), title + QStringLiteral("#spa"),
                               QStringLiteral("#missing/") + title}) {
        if (QWidget* page = _pagesByKey.value(key)) return page;
    }
    return nullptr;
}

// isHidden() reads the widget's own flag, so the answer holds even before the window is shown,
// when isVisible() would still be false.
bool AppFrame::showsSidebar() const { return !_sidebar->isHidden(); }
bool AppFrame::showsCompactStrip() const { return !_strip->isHidden(); }

// The layout mode comes first, since it may close the drawer; the overlays are then fitted to the
// new size.
void AppFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLayoutMode();
    placeOverlays();
}

void AppFrame::openDrawer() {
    _scrim->show();
    _drawer->show();
    // placeOverlays() may raise the parked order's button, so the scrim and the drawer are raised
    // after it, the drawer last to stay on top.
    placeOverlays();
    _scrim->raise();
    _drawer->raise();
}

void AppFrame::closeDrawer() {
    _drawer->hide();
    _scrim->hide();
}

void AppFrame::placeOverlays() {
    _scrim->setGeometry(rect());
    _drawer->setGeometry(0, 0, 320, height());
    if (!_parkedChip->isHidden()) {
        // No layout sizes this button, so it is fitted to its current text before its corner is
        // computed. In a 1000 × 700 frame a 200 × 30 button goes to (782, 652), 18 pixels from
        // both edges.
        _parkedChip->adjustSize();
        _parkedChip->move(width() - _parkedChip->width() - 18, height() - _parkedChip->height() - 18);
        _parkedChip->raise();
    }
}

void AppFrame::refreshParkedChip() {
    const bool parked = _navigation.hasParkedPurchaseOrder();
    const QString title = _navigation.parkedPurchaseOrderTitle().value_or(QStringLiteral("Purchase order"));
    // Only the shown text is shortened, to at most 260 pixels; the accessible name keeps the full
    // title.
    const QString shown = _parkedChip->fontMetrics().elidedText(title, Qt::ElideRight, 260);
    _parkedChip->setText(shown);
    _parkedChip->setAccessibleName(title);
    // Visibility is set before placing, because placeOverlays() skips a hidden button.
    _parkedChip->setVisible(parked);
    placeOverlays();
}

// Derives the whole layout from the current width and the collapsed flag, so it can be run again
// at any time. At 1180 the sidebar shows; at 1179 the strip replaces it. At 800 the top bar is
// told compact but not narrow and the strip is 52 high; at 650 it is told both and the strip is 48
// high.
void AppFrame::updateLayoutMode() {
    const bool desktop = width() >= kDesktopWidth;
    const bool collapsed = _navigation.isSidebarCollapsed();
    _sidebar->setVisible(desktop);
    _strip->setVisible(!desktop);
    _sidebar->setFixedWidth(collapsed ? kCollapsedSidebarWidth : kSidebarWidth);
    _sidebarTitle->setVisible(!collapsed);
    _sidebarRole->setVisible(!collapsed);
    _sidebarModel->setIconsOnly(collapsed);
    _sidebarDelegate->setKind(collapsed ? MenuEntryDelegate::Kind::sidebarCollapsed : MenuEntryDelegate::Kind::sidebar);
    // The view is not told that its delegate's kind changed, so the rows are laid out again
    // explicitly.
    _sidebarList->doItemsLayout();
    _topBar->setLayoutFlags(width() < kCompactWidth, desktop, width() < kNarrowWidth);
    // The sidebar offers the same entries, so an open drawer is dismissed once the frame is wide
    // enough.
    if (desktop) closeDrawer();
    _strip->setFixedHeight(width() < kNarrowWidth ? 48 : 52);
}

void AppFrame::refreshMenu() {
    _menuModel->setEntries(_navigation.accessibleMenuItems());
    _sidebarModel->setEntries(_navigation.accessibleMenuItems());
    // Both models hold the same entries, so one row number fits both, but each list needs an index
    // made by its own model. Setting the current index does not emit clicked, so this cannot start
    // another menu choice.
    const int row = _menuModel->rowOfTitle(_navigation.activeTitle());
    const QModelIndex index = _menuModel->index(row, 0);
    _sidebarList->setCurrentIndex(_sidebarModel->index(row, 0));
    _strip->setCurrentIndex(index);
    _drawerList->setCurrentIndex(index);
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    _sidebarTitle->setText(business ? business->name : QString());
    _sidebarTitle->setAccessibleName(_sidebarTitle->text());
    // The signed-in person's role; the workspace's stored one only for the built-in demo.
    const accounts::StaffAccess* access = _context.session.staffAccess();
    // The signed-in access wins, then the workspace's label; with neither, the text is empty.
    _sidebarRole->setText(access ? access->role : business ? business->roleLabel : QString());
    _sidebarRole->setAccessibleName(_sidebarRole->text());
}

// Never returns null: a title with no factory, or a factory that returns null, gets the
// placeholder panel. The caller has to give the widget a parent.
QWidget* AppFrame::makePage(const QString& title, bool spaBusiness) {
    if (const PageFactory* factory = _registry.find(title, spaBusiness)) {
        if (ui_kit::Page* page = (*factory)(_context)) return page;
    }
    return new NotBuiltPanel(title);
}

void AppFrame::showActivePage() {
    const QString title = _navigation.activeTitle();
    // Without an active title the page area stays as it is.
    if (title.isEmpty()) return;
    const bool spa = _navigation.isSpaBusiness();
    QString key = _registry.pageKey(title, spa);
    // Titles without a registered key get one of their own, so their placeholder panel is also
    // made once and kept.
    if (key.isEmpty()) key = QStringLiteral("#missing/") + title;
    QPointer<QWidget>& page = _pagesByKey[key];
    // The entry is null on the first visit and also after the widget was destroyed, since a
    // QPointer clears itself; both cases build the page anew.
    if (!page) {
        page = makePage(title, spa);
        page->setAccessibleName(title);
        // The stack becomes the page's parent and owns it; the hash only refers to it.
        _pages->addWidget(page);
    }
    _pages->setCurrentWidget(page);
}

}  // namespace quorvel_app
