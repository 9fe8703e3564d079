#include "app/shell/frame/top_bar.h"
#include "app/state/workspaces_state.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/pos/pos_feature.h"
#include "app/shell/home/logout_flow.h"
#include "app/page_contract/global_search.h"

#include "app/inventory/catalog_matches.h"
#include "app/inventory/inventory_feature.h"
#include "app/inventory/inventory_operations.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_sessions.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/shell/frame/global_search_dialog.h"
#include "app/shell/frame/notifications_dialog.h"
#include "app/shell/frame/sync_issue_dialogs.h"
#include "app/shell/home/shell_status.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/elided_label.h"
#include "app/ui_kit/flow_layout.h"
#include "app/ui_kit/tutorial_targets.h"
#include "platform/runtime/async.h"

#include <algorithm>

#include <QEvent>

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QToolButton>

namespace quorvel_app {

namespace {

constexpr int kActionSpacing = 8;
// The search field's width, and the narrowest it goes before it gives way to
// its button: still room for its glyph and "Global search".
constexpr int kSearchWidth = 190;
constexpr int kNarrowSearchWidth = 140;

QToolButton* iconButton(const QString& name, AppIconKind icon, const QString& objectName) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(appIcon(icon));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    return button;
}

// A small red count on the top-right corner of `owner`.
QLabel* badgeOn(QToolButton* owner, const QString& objectName) {
    auto* badge = new QLabel(owner);
    badge->setObjectName(objectName);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: #DC2626; color: white; border-radius: 8px; font-size: 10px; "
                                        "padding: 0 4px;"));
    badge->setMinimumSize(16, 16);
    badge->move(18, 0);
    badge->hide();
    return badge;
}

void setBadge(QLabel* badge, int count) {
    badge->setText(QString::number(count));
    badge->setAccessibleName(badge->text());
    badge->adjustSize();
    badge->setVisible(count > 0);
}

}  // namespace

TopBar::TopBar(QuorvelHomePageState& home, QWidget* parent) : QWidget(parent), _home(home) {
    setObjectName(QStringLiteral("topBar"));
    _halves = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _halves->setContentsMargins(14, 10, 14, 10);
    _halves->setSpacing(8);
    QWidget* left = _buildTitleSide();

    // Right: a row that wraps when its items do not fit.
    _actions = new QWidget;
    _actions->setObjectName(QStringLiteral("topBarActions"));
    _flow = new ui_kit::FlowLayout(_actions, kActionSpacing, 6);
    _buildSearch();
    _buildQueueButtons();
    _buildOperatorChip();
    _logout = iconButton(QStringLiteral("Log out"), AppIconKind::logout, QStringLiteral("logoutButton"));
    _store = new QPushButton;
    _store->setObjectName(QStringLiteral("storeButton"));
    _store->setIcon(appIcon(AppIconKind::storefront));
    _flow->addWidget(_logout);
    _flow->addWidget(_store);

    // The title takes what the actions leave; they wrap only when a row of
    // them would crowd the title out.
    _halves->addWidget(left, 1);
    _halves->addWidget(_actions, 0);
    _connectButtons();
    _refreshOnChanges();
    refresh();
}

// Left: the sidebar toggle or the drawer button, and the page's title.
QWidget* TopBar::_buildTitleSide() {
    auto* left = new QWidget;
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->setSpacing(8);
    _toggle = iconButton(QStringLiteral("Collapse sidebar"), AppIconKind::chevronLeft, QStringLiteral("sidebarToggle"));
    _drawer = iconButton(QStringLiteral("Main Menu"), AppIconKind::menu, QStringLiteral("drawerButton"));
    _title = new ui_kit::ElidedLabel;
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setMinimumWidth(120);
    leftRow->addWidget(_toggle);
    leftRow->addWidget(_drawer);
    leftRow->addWidget(_title, 1);
    return left;
}

// The read-only search field, or its button where the bar is narrow.
void TopBar::_buildSearch() {
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("globalSearchField"));
    _search->setPlaceholderText(QStringLiteral("Global search"));
    _search->setAccessibleName(QStringLiteral("Global search"));
    _search->setReadOnly(true);
    _search->setFixedWidth(kSearchWidth);
    _searchGlyph = _search->addAction(appIcon(AppIconKind::search), QLineEdit::LeadingPosition);
    _searchIcon = iconButton(QStringLiteral("Global search"), AppIconKind::search, QStringLiteral("globalSearchButton"));
    _flow->addWidget(_search);
    _flow->addWidget(_searchIcon);
}

// The sale queue, the inventory review and the notifications, each with its badge.
void TopBar::_buildQueueButtons() {
    _saleQueue = iconButton(QString(), AppIconKind::receiptLong, QStringLiteral("saleQueueButton"));
    _saleQueueBadge = badgeOn(_saleQueue, QStringLiteral("saleQueueBadge"));
    _inventoryReview = iconButton(QString(), AppIconKind::inventory, QStringLiteral("inventoryReviewButton"));
    _inventoryBadge = badgeOn(_inventoryReview, QStringLiteral("inventoryReviewBadge"));
    _notifications = iconButton(QStringLiteral("Notifications"), AppIconKind::notifications,
                                QStringLiteral("notificationsButton"));
    _notificationBadge = badgeOn(_notifications, QStringLiteral("notificationBadge"));
    _flow->addWidget(_saleQueue);
    _flow->addWidget(_inventoryReview);
    _flow->addWidget(_notifications);
}

// The operator: avatar, name and date, at most 130 wide beside the avatar.
void TopBar::_buildOperatorChip() {
    _operatorChip = new QWidget;
    _operatorChip->setObjectName(QStringLiteral("operatorChip"));
    auto* operatorRow = new QHBoxLayout(_operatorChip);
    operatorRow->setContentsMargins(0, 0, 0, 0);
    operatorRow->setSpacing(8);
    _avatar = new QLabel;
    _avatar->setObjectName(QStringLiteral("operatorAvatar"));
    _avatar->setAlignment(Qt::AlignCenter);
    _avatar->setFixedSize(30, 30);
    auto* operatorColumn = new QWidget;
    auto* operatorLayout = new QVBoxLayout(operatorColumn);
    operatorLayout->setContentsMargins(0, 0, 0, 0);
    operatorLayout->setSpacing(0);
    _operator = new ui_kit::ElidedLabel;
    _operator->setObjectName(QStringLiteral("operatorName"));
    _date = new ui_kit::ElidedLabel;
    _date->setObjectName(QStringLiteral("dateLabel"));
    _date->setFont(app_theme::font(app_theme::TextStyle::labelSmall));
    operatorLayout->addWidget(_operator);
    operatorLayout->addWidget(_date);
    operatorColumn->setMaximumWidth(130);
    operatorRow->addWidget(_avatar);
    operatorRow->addWidget(operatorColumn);
    _flow->addWidget(_operatorChip);
}

void TopBar::_connectButtons() {
    NavigationState& navigation = _home.navigation();
    connect(_toggle, &QToolButton::clicked, this,
            [&navigation] { navigation.setSidebarCollapsed(!navigation.isSidebarCollapsed()); });
    connect(_drawer, &QToolButton::clicked, this, &TopBar::drawerRequested);
    connect(_searchIcon, &QToolButton::clicked, this, &TopBar::globalSearchRequested);
    // The read-only field opens the search dialog when tapped, and shows the
    // search text the dialog keeps.
    _search->installEventFilter(this);
    _search->setText(_home.globalSearch().text());
    connect(&_home.globalSearch(), &GlobalSearch::textChanged, _search, &QLineEdit::setText);
    connect(this, &TopBar::globalSearchRequested, this, [this] {
        rt::startDetached(showGlobalSearch(_home, this), QStringLiteral("show the global search"));
    });
    connect(_store, &QPushButton::clicked, this, &TopBar::businessSwitcherRequested);
    connect(_logout, &QToolButton::clicked, this, [this] {
        rt::startDetached(_home.logoutFlow().logout(), QStringLiteral("log out"));
    });
    connect(_saleQueue, &QToolButton::clicked, this, [this] {
        rt::startDetached(showSaleSyncIssues(_home, this), QStringLiteral("show the sale synchronization"));
    });
    connect(_inventoryReview, &QToolButton::clicked, this, [this] {
        rt::startDetached(showInventorySyncIssues(_home, this), QStringLiteral("show the inventory changes"));
    });
    connect(_notifications, &QToolButton::clicked, this, [this] {
        rt::startDetached(showNotifications(_home, this), QStringLiteral("show the notifications"));
    });
}

// The bar is refreshed (once, later) on any change it shows.
void TopBar::_refreshOnChanges() {
    NavigationState& navigation = _home.navigation();
    auto later = [this] { scheduleRefresh(); };
    connect(&navigation, &NavigationState::activeMenuChanged, this, later);
    connect(&navigation, &NavigationState::sidebarCollapsedChanged, this, later);
    _home.workspaces().watchActive(this, kAllRecordKinds, later);
    connect(&_home.session(), &SessionState::accessChanged, this, later);
    connect(&_home.syncStatus(), &SyncStatus::countersChanged, this, later);
    connect(&_home.pos(), &pos::PosFeature::saleSessionsChanged, this, later);
    connect(&_home, &QuorvelHomePageState::clockTicked, this, later);
}

bool TopBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _search && event->type() == QEvent::MouseButtonRelease) {
        emit globalSearchRequested();
        return true;
    }
    if (watched == _search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            emit globalSearchRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TopBar::attachTutorialTargets(ui_kit::TutorialTargets& targets) {
    // The part is in the bar's own coordinates; the search sits in the row
    // of actions, whose geometry is not the bar's.
    targets.attach(tutorial::tutorial_keys::kGlobalSearch, this, [this]() -> std::optional<QRect> {
        for (QWidget* anchor : {static_cast<QWidget*>(_search), static_cast<QWidget*>(_searchIcon)})
            if (!anchor->isHidden()) return QRect(anchor->mapTo(this, QPoint(0, 0)), anchor->size());
        return std::nullopt;
    });
    targets.attach(tutorial::tutorial_keys::kBusinessSwitcher, _store);
}

void TopBar::setLayoutFlags(bool dense, bool wide, bool compact) {
    if (dense == _dense && wide == _wide && compact == _compact) return;
    _dense = dense;
    _wide = wide;
    _compact = compact;
    refresh();
}

void TopBar::scheduleRefresh() {
    if (_refreshQueued) return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        _refreshQueued = false;
        refresh();
    }, Qt::QueuedConnection);
}

void TopBar::refresh() {
    const AppPalette palette = AppPalette::of(this);
    const bool light = palette.isLight();
    NavigationState& navigation = _home.navigation();
    const AppMenuItem* active = navigation.activeMenu();
    const QString title = active ? active->title : QString();
    const BusinessWorkspace* business = _home.workspaces().activeBusiness();

    refreshIcons();
    _toggle->setVisible(_wide);
    const QString toggleName = navigation.isSidebarCollapsed() ? QStringLiteral("Expand sidebar")
                                                               : QStringLiteral("Collapse sidebar");
    _toggle->setToolTip(toggleName);
    _toggle->setAccessibleName(toggleName);
    _drawer->setVisible(!_wide);
    _title->setFullText(title);
    _title->setFont(app_theme::font(_dense ? app_theme::TextStyle::titleMedium : app_theme::TextStyle::titleLarge));
    // A menu title reads whole, in the width of its text: the actions make
    // room before they cut it; only a title longer than 256 pixels is elided.
    _title->setMinimumWidth(std::min(_title->fontMetrics().horizontalAdvance(title) + 4, 260));
    _search->setVisible(!_compact);
    _searchIcon->setVisible(_compact);

    const inventory::StockAlertCounts stock = _home.activeStockAlerts();
    // Status pills of the page, after the search in the row (arrange() fits them).
    _pillSpecs.clear();
    _pillLevel = -1;
    if (!_compact && !title.isEmpty()) {
        pos::SaleSessions& sessions = _home.pos().saleSessions();
        PillInputs inputs;
        if (title == QLatin1String("Point of Sale") && business) {
            inputs.cartItems = sessions.cartItems();
            inputs.cartHasLines = !sessions.cart().isEmpty();
        }
        inputs.pendingInventoryCommands = _home.syncStatus().counters().pendingInventoryCommands;
        inputs.todaySales = _home.todaySalesCount();
        inputs.stock = stock;
        inputs.displayCurrency = _home.pos().displayCurrency();
        inputs.cashierName = _home.session().cashierName();
        inputs.entryAccent = active ? active->accentColor : QColor();
        if (title == QLatin1String("Products") && business)
            inputs.categoriesInUse = _home.inventory().operations().matches().categoriesInUse(*business);
        for (const StatusPillSpec& spec : statusPills(title, business, inputs))
            _pillSpecs.append({spec, spec.accent.value_or(shellColor(spec.color, light))});
    }

    // Sync queue buttons. Damage notices and record changes kept for review
    // are in the sale dialog too; each damaged entry counts once on a badge.
    const SyncStatus::Counters& counters = _home.syncStatus().counters();
    const int saleAttention = counters.saleQueueDamageUncounted + counters.childChangesKeptForReview;
    const std::optional<QString> saleTip =
        saleQueueTooltip(counters.salesNeedingReview, counters.pendingSales, saleAttention);
    _saleQueue->setVisible(saleTip.has_value());
    if (saleTip) {
        const bool review = counters.salesNeedingReview > 0 || saleAttention > 0;
        _saleQueue->setToolTip(*saleTip);
        _saleQueue->setAccessibleName(*saleTip);
        _saleQueue->setProperty("reviewNeeded", review);
        _saleQueue->setStyleSheet(review ? QStringLiteral("background: #DC2626;") : QStringLiteral("background: #2563EB;"));
        setBadge(_saleQueueBadge, counters.salesNeedingReview + counters.pendingSales + saleAttention);
    }
    const std::optional<QString> inventoryTip =
        inventoryReviewTooltip(counters.inventoryCommandsNeedingReview, counters.inventoryQueueDamageUncounted);
    _inventoryReview->setVisible(inventoryTip.has_value());
    if (inventoryTip) {
        _inventoryReview->setToolTip(*inventoryTip);
        _inventoryReview->setAccessibleName(*inventoryTip);
        _inventoryReview->setStyleSheet(QStringLiteral("background: #DC2626;"));
        setBadge(_inventoryBadge, counters.inventoryCommandsNeedingReview + counters.inventoryQueueDamageUncounted);
    }
    setBadge(_notificationBadge,
             int(appNotifications(business, stock, _home.pos().receiptPrinting().printerReady())
                     .size()));

    // Operator, date, store.
    const QString cashier = _home.session().cashierName();
    _avatar->setText(cashier.isEmpty() ? QStringLiteral("C") : cashier.left(1).toUpper());
    _avatar->setAccessibleName(cashier);
    _operator->setFullText(cashier);
    _date->setFullText(currentDateLabel(_home.clock().now()));
    const QString store = _compact || !business ? QStringLiteral("Store") : business->name;
    _store->setText(store);
    _store->setAccessibleName(store);
    if (business) {
        QColor tint = business->accentColor();
        tint.setAlphaF(0.18);
        _store->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-color: %1; }")
                                  .arg(tint.name(QColor::HexArgb), palette.textPrimary().name()));
    }
    _avatar->setStyleSheet(QStringLiteral("border-radius: 15px; background: %1; color: %2;")
                               .arg(AppPalette::withOpacity(palette.primary(), 0.16).name(QColor::HexArgb),
                                    palette.textPrimary().name()));
    arrange();
}

void TopBar::refreshIcons() {
    // The glyphs take the theme's colours; the toggle points the way it moves.
    const AppPalette palette = AppPalette::of(this);
    const QColor ink = palette.textPrimary();
    const bool collapsed = _home.navigation().isSidebarCollapsed();
    _toggle->setIcon(appIcon(collapsed ? AppIconKind::chevronRight : AppIconKind::chevronLeft, ink));
    _drawer->setIcon(appIcon(AppIconKind::menu, ink));
    _searchIcon->setIcon(appIcon(AppIconKind::search, ink));
    _searchGlyph->setIcon(appIcon(AppIconKind::search, palette.textSecondary()));
    _saleQueue->setIcon(appIcon(AppIconKind::receiptLong, Qt::white));
    _inventoryReview->setIcon(appIcon(AppIconKind::inventory, Qt::white));
    _notifications->setIcon(appIcon(AppIconKind::notifications, ink));
    _logout->setIcon(appIcon(AppIconKind::logout, AppPalette::readable(palette.error(), palette.pageBackground())));
    _store->setIcon(appIcon(AppIconKind::storefront, ink));
}

bool TopBar::isStacked() const { return _halves->direction() == QBoxLayout::TopToBottom; }

void TopBar::arrange() {
    // Narrow: the title above the rest, which starts at the left edge.
    const bool stacked = width() < kStackedWidth;
    if (stacked != isStacked()) _halves->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    _flow->setAlignEnd(!stacked);
    fitPills();
}

int TopBar::actionsRoom() const {
    const QMargins m = _halves->contentsMargins();
    int room = width() - m.left() - m.right();
    if (!isStacked()) room -= _halves->spacing() + _halves->itemAt(0)->widget()->minimumSizeHint().width();
    return room;
}

QList<TopBar::ShownPill> TopBar::pillsAt(int level) const {
    // The page's own pills (key) stay whole the longest; the others shorten,
    // then fold into a count after them; at the last level one count stands
    // for them all. A page without such pills keeps its first in view, short.
    QList<ShownPill> shown;
    QStringList folded;
    QColor foldedColor;
    const bool oneCount = level >= 4 && _pillSpecs.size() > 1;
    const bool anyKey = std::any_of(_pillSpecs.begin(), _pillSpecs.end(), [](const auto& pill) { return pill.first.key; });
    for (qsizetype i = 0; i < _pillSpecs.size(); ++i) {
        const auto& [spec, color] = _pillSpecs[i];
        const bool anchor = spec.key || (!anyKey && i == 0);
        const bool kept = !oneCount && (anchor || level <= 1);
        if (kept) {
            const bool whole = spec.key ? level <= 2 : level == 0;
            shown.append({whole ? spec.text : spec.shortest(), color, spec.text});
            continue;
        }
        // A warning among them colours the count.
        if (folded.isEmpty() || spec.color == ShellColor::red) foldedColor = color;
        folded << spec.text;
    }
    if (!folded.isEmpty())
        shown.append({QStringLiteral("+%1").arg(folded.size()), foldedColor, folded.join(QStringLiteral(" • "))});
    return shown;
}

void TopBar::showPills(int level) {
    // Later: this runs inside layouts and resizes, and a pill may be on its way to showing.
    for (QWidget* pill : std::exchange(_pills, {})) {
        _flow->removeWidget(pill);
        pill->hide();
        pill->deleteLater();
    }
    int at = _flow->indexOf(_searchIcon) + 1;
    for (const ShownPill& shown : pillsAt(level)) {
        auto* pill = new StatusPill(shown.text, shown.color);
        pill->setAccessibleName(shown.fullText);
        if (shown.fullText != shown.text) pill->setToolTip(shown.fullText);
        _flow->insertWidget(at++, pill);
        _pills.append(pill);
    }
    _pillLevel = level;
}

void TopBar::fitPills() {
    // The row's width without the pills, the search and the operator, then
    // with those of each step: the other pills shortened, then folded into a
    // count, the search field narrower, then as its button, the operator's
    // name and date left to the avatar's tooltip, the page's own pills
    // shortened, and at last one count for all.
    // A widget's width in the row: its wish within its own bounds, as the layout takes it.
    const auto inRow = [](const QWidget* widget) {
        return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize()).width() +
               kActionSpacing;
    };
    int others = 0;
    for (int i = 0; i < _flow->count(); ++i) {
        const QWidget* item = _flow->itemAt(i)->widget();
        if (item && !item->isHidden() && item != _search && item != _searchIcon && item != _operatorChip &&
            !_pills.contains(item))
            others += inRow(item);
    }
    const int button = inRow(_searchIcon);
    // The operator chip with its name and date, or its avatar alone.
    QWidget* operatorText = _operator->parentWidget();
    const int avatarOnly = _avatar->width() + kActionSpacing;
    const int withText = _compact ? avatarOnly
                                  : avatarOnly + _operatorChip->layout()->spacing() +
                                        std::min(operatorText->sizeHint().width(), operatorText->maximumWidth());
    // Each item above came with the spacing before the next; the last has none.
    const int room = actionsRoom() + kActionSpacing;
    // Each step, in order: the pills' level, the narrowest the search field
    // may be (0: the button instead) and whether the operator shows its name.
    struct Step {
        int pills;
        int field;
        bool named;
    };
    constexpr Step kSteps[] = {{0, kSearchWidth, true}, {1, kSearchWidth, true}, {2, kSearchWidth, true},
                               {2, kNarrowSearchWidth, true}, {2, 0, true}, {2, 0, false}, {3, 0, false},
                               {4, 0, false}};
    const Step* step = std::begin(kSteps);
    int spare = 0;
    for (; step != std::end(kSteps) - 1; ++step) {
        int width = others + (step->named ? withText : avatarOnly) +
                    (_compact || step->field == 0 ? button : step->field + kActionSpacing);
        for (const ShownPill& shown : pillsAt(step->pills)) width += StatusPill::widthFor(shown.text) + kActionSpacing;
        spare = room - width;
        if (spare >= 0) break;
    }
    const bool searchField = !_compact && step->field > 0;
    // A narrowed field takes what the row leaves, up to its full width.
    const int fieldWidth = searchField ? std::clamp(step->field + std::max(spare, 0), step->field, kSearchWidth) : kSearchWidth;
    const bool named = !_compact && step->named;
    if (searchField == _search->isHidden() || step->pills != _pillLevel || fieldWidth != _search->maximumWidth() ||
        named == operatorText->isHidden()) {
        _search->setVisible(searchField);
        _searchIcon->setVisible(!searchField);
        _search->setFixedWidth(fieldWidth);
        operatorText->setVisible(named);
        if (step->pills != _pillLevel) showPills(step->pills);
        // Changed inside a resize or a layout pass: the row is laid out anew.
        _flow->invalidate();
        _actions->updateGeometry();
    }
    // Without its text, the avatar tells the name and the date on hover.
    _operatorChip->setToolTip(named ? QString() : _operator->fullText() + QStringLiteral(" • ") + _date->fullText());
}

void TopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void TopBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme switch recolours the glyphs and the store button.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) scheduleRefresh();
}

}  // namespace quorvel_app
