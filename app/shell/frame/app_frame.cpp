#include "app/shell/frame/app_frame.h"

#include "app/shell/frame/menu_model.h"
#include "app/shell/frame/not_built_panel.h"
#include "app/shell/home/navigation_state.h"
#include "app/shell/home/workspaces_state.h"
#include "app/ui_kit/page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace stallwick_app {

AppFrame::AppFrame(PageContext context, NavigationState& navigation,
                   const std::function<void(PageRegistry&)>& registerPages, QWidget* parent)
    : QWidget(parent), _context(std::move(context)), _navigation(navigation), _menuModel(new MenuModel(this)) {
    setObjectName(QStringLiteral("appFrame"));
    if (registerPages) registerPages(_registry);

    _sidebar = new QWidget;
    _sidebar->setObjectName(QStringLiteral("desktopSidebar"));
    _sidebar->setAccessibleName(QStringLiteral("Sidebar"));
    auto* sidebarColumn = new QVBoxLayout(_sidebar);
    _sidebarTitle = new QLabel;
    _sidebarRole = new QLabel;
    _sidebarList = new QListView;
    _sidebarList->setObjectName(QStringLiteral("sidebarMenu"));
    _sidebarList->setAccessibleName(QStringLiteral("Main menu"));
    _sidebarList->setModel(_menuModel);
    _sidebarList->setSpacing(4);
    sidebarColumn->addWidget(_sidebarTitle);
    sidebarColumn->addWidget(_sidebarRole);
    sidebarColumn->addWidget(_sidebarList, 1);

    _strip = new QListView;
    _strip->setObjectName(QStringLiteral("compactStrip"));
    _strip->setAccessibleName(QStringLiteral("Sections"));
    _strip->setModel(_menuModel);
    _strip->setFlow(QListView::LeftToRight);
    _strip->setWrapping(false);

    _pages = new QStackedWidget;
    _pages->setObjectName(QStringLiteral("pageArea"));

    auto* column = new QVBoxLayout;
    column->addWidget(_strip);
    column->addWidget(_pages, 1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_sidebar);
    row->addLayout(column, 1);

    auto choose = [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        _navigation.selectMenuItem(*_menuModel->entries().at(index.row()));
    };
    connect(_sidebarList, &QListView::clicked, this, choose);
    connect(_strip, &QListView::clicked, this, choose);
    connect(&_navigation, &NavigationState::activeMenuChanged, this, [this] {
        refreshMenu();
        showActivePage();
    });
    refreshMenu();
    showActivePage();
    updateLayoutMode();
}

AppFrame::~AppFrame() = default;

QWidget* AppFrame::currentPage() const { return _pages->currentWidget(); }

QWidget* AppFrame::pageForTitle(const QString& title) const {
    for (const QString& key : {title, title + QStringLiteral("#retail"), title + QStringLiteral("#spa"),
                               QStringLiteral("#missing/") + title}) {
        if (QWidget* page = _pagesByKey.value(key)) return page;
    }
    return nullptr;
}

bool AppFrame::showsSidebar() const { return !_sidebar->isHidden(); }
bool AppFrame::showsCompactStrip() const { return !_strip->isHidden(); }

void AppFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLayoutMode();
}

void AppFrame::updateLayoutMode() {
    const bool desktop = width() >= kDesktopWidth;
    _sidebar->setVisible(desktop);
    _strip->setVisible(!desktop);
    _sidebar->setFixedWidth(_navigation.isSidebarCollapsed() ? kCollapsedSidebarWidth : kSidebarWidth);
    _strip->setFixedHeight(width() < kNarrowWidth ? 48 : 52);
}

void AppFrame::refreshMenu() {
    _menuModel->setEntries(_navigation.accessibleMenuItems());
    const int row = _menuModel->rowOfTitle(_navigation.activeTitle());
    const QModelIndex index = _menuModel->index(row, 0);
    _sidebarList->setCurrentIndex(index);
    _strip->setCurrentIndex(index);
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    _sidebarTitle->setText(business ? business->name : QString());
    _sidebarTitle->setAccessibleName(_sidebarTitle->text());
    _sidebarRole->setText(business ? business->roleLabel : QString());
    _sidebarRole->setAccessibleName(_sidebarRole->text());
}

QWidget* AppFrame::makePage(const QString& title, bool spaBusiness) {
    if (const PageFactory* factory = _registry.find(title, spaBusiness)) {
        if (ui_kit::Page* page = (*factory)(_context)) return page;
    }
    return new NotBuiltPanel(title);
}

void AppFrame::showActivePage() {
    const QString title = _navigation.activeTitle();
    if (title.isEmpty()) return;
    const bool spa = _navigation.isSpaBusiness();
    QString key = _registry.pageKey(title, spa);
    if (key.isEmpty()) key = QStringLiteral("#missing/") + title;
    QPointer<QWidget>& page = _pagesByKey[key];
    if (!page) {
        page = makePage(title, spa);
        page->setAccessibleName(title);
        _pages->addWidget(page);
    }
    _pages->setCurrentWidget(page);
}

}  // namespace stallwick_app
