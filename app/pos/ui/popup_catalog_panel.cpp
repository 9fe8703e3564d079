/*
 * Shows the catalogue as cards or list rows, filters it by category chip and search text, and
 * turns presses into signals. Entries, splices and snapshots go into the model; the view reads its
 * rows back and the delegate paints them. A mouse release travels the other way: the delegate
 * reduces it to a row and a part, and the panel looks the row up in the model and emits the
 * matching signal with the item. The chosen category lives in the model and the search text in its
 * box, so both go into the filter together.
 */
#include "app/pos/ui/popup_catalog_panel.h"

#include "app/ui_kit/app_theme.h"
#include "app/model/count_text.h"
#include "app/ui_kit/app_icons.h"
#include "app/model/currency_text.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app::pos::ui {

namespace {

// With the gap a card takes a cell of 236 + 14 = 250 by 250, so a view 800 wide fits three to a
// line and leaves 50 over.
constexpr int kCardWidth = 236;  // at most 250 with the grid's spacing
constexpr int kCardHeight = 236;
constexpr int kGap = 14;
constexpr int kListHeight = 64;

QString cardMoney(const QString& currency, double amount) {
    return formatCurrencyDisplay(currency, amount);
}

}  // namespace

// --- delegate ---

QRect CatalogItemDelegate::editPriceRect(const QRect& card) {
    // QRect::right() and bottom() name the last pixel inside, not the one after it. For a card at
    // 0,0 of 236 by 236 both are 235, so this button covers x 159 to 190 and y 191 to 222.
    return QRect(card.right() - 76, card.bottom() - 44, 32, 32);
}

QRect CatalogItemDelegate::discountRect(const QRect& card) {
    // On that same card this covers x 195 to 226. Four pixels stay free between the two buttons,
    // so no point belongs to both.
    return QRect(card.right() - 40, card.bottom() - 44, 32, 32);
}

// The size depends on the view mode and never on the row, which the view's uniform item sizes rely
// on. A list row takes the width offered, or 400 when the option has none.
QSize CatalogItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    if (_cards) return QSize(kCardWidth, kCardHeight);
    return QSize(option.rect.width() > 0 ? option.rect.width() : 400, kListHeight);
}

void CatalogItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const CatalogItemsModel*>(index.model());
    // The model turns a row into an item without a range check, so a row past its end must stop
    // here. Leaving before save() also keeps save and restore paired.
    if (!model || index.row() >= model->visibleCount()) return;
    const CashSalePopupCatalogItem item = model->visibleItem(index.row());
    const AppPalette palette = AppPalette::of(option.widget);
    const bool inStock = item.stockQuantity > 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The frame stays two pixels inside the item's rectangle: a card of 236 by 236 is drawn 232 by
    // 232.
    const QRect r = option.rect.adjusted(2, 2, -2, -2);
    QColor border = palette.outline();
    if (option.state & QStyle::State_Selected) border = palette.primary();
    painter->setPen(QPen(border, 1));
    painter->setBrush(palette.surface());
    painter->drawRoundedRect(r, 14, 14);
    const QColor text = inStock ? palette.textPrimary() : palette.textMuted();
    const QString price = cardMoney(model->currencyDisplay(), item.unitPrice);
    QFont bold = option.font;
    bold.setBold(true);
    // A product has no picture here: its badge carries its initials.
    const auto badge = [&](const QRect& circle) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppPalette::withOpacity(palette.primary(), 0.14));
        painter->drawEllipse(circle);
        painter->setFont(bold);
        painter->setPen(inStock ? palette.primary() : palette.textMuted());
        painter->drawText(circle, Qt::AlignCenter, CatalogItemsModel::initialsOf(item.name));
    };
    if (_cards) {
        badge(QRect(r.left() + 14, r.top() + 14, 40, 40));
        // The badge leaves its own pen behind, and the name is measured with the painter's current
        // font, so both are set before the text is elided.
        painter->setFont(bold);
        painter->setPen(text);
        const QRect nameRect(r.left() + 14, r.top() + 64, r.width() - 28, 44);
        // The name wraps, so it is elided against the width of two lines less 20, which leaves
        // room for a line that breaks early at a word. In a frame 232 wide that is 204 * 2 - 20 =
        // 388.
        painter->drawText(nameRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                          painter->fontMetrics().elidedText(item.name, Qt::ElideRight, nameRect.width() * 2 - 20));
        painter->setFont(option.font);
        painter->setPen(palette.textSecondary());
        painter->drawText(QRect(r.left() + 14, r.top() + 112, r.width() - 28, 20), Qt::AlignLeft | Qt::AlignVCenter,
                          item.code + QStringLiteral(" • Stock ") + QString::number(item.stockQuantity));
        painter->setFont(bold);
        painter->setPen(text);
        // The price stops short of the buttons: on a card 236 wide it spans x 16 to 143, and the
        // first button starts at 159.
        painter->drawText(QRect(r.left() + 14, r.bottom() - 44, r.width() - 104, 32), Qt::AlignLeft | Qt::AlignVCenter,
                          price);
        painter->setFont(option.font);
        // The price editor's pencil from the icon set; "%" is a letter of the typeface.
        const QColor ink = inStock ? palette.primary() : palette.textMuted();
        // The buttons are placed from option.rect, not from the inset frame, because editorEvent
        // tests the same rectangles. Using r here would shift the drawn buttons away from the area
        // that reacts.
        for (const QRect& rect : {editPriceRect(option.rect), discountRect(option.rect)}) {
            painter->setPen(QPen(palette.outline(), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(rect, 8, 8);
        }
        paintIcon(*painter, QRectF(editPriceRect(option.rect)).adjusted(7, 7, -7, -7),
                                 appIcon(AppIconKind::edit), ink);
        painter->setPen(ink);
        painter->drawText(discountRect(option.rect), Qt::AlignCenter, QStringLiteral("%"));
    } else {
        // A row 64 high has a frame of 60, so 12 above and 12 below centre the 36 high badge.
        badge(QRect(r.left() + 10, r.top() + 12, 36, 36));
        painter->setFont(bold);
        painter->setPen(text);
        // Taking 240 off the width keeps the name clear of the price: in a frame 396 wide it
        // covers 56 to 211 from the left edge, and the price column starts at 215.
        painter->drawText(QRect(r.left() + 56, r.top() + 8, r.width() - 240, 22), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(item.name, Qt::ElideRight, r.width() - 240));
        painter->setFont(option.font);
        painter->setPen(palette.textSecondary());
        painter->drawText(QRect(r.left() + 56, r.top() + 30, r.width() - 240, 20), Qt::AlignLeft | Qt::AlignVCenter,
                          item.category + QStringLiteral(" • ") + QString::number(item.stockQuantity) +
                              QStringLiteral(" in stock"));
        painter->setFont(bold);
        painter->setPen(text);
        painter->drawText(QRect(r.right() - 180, r.top(), 100, r.height()), Qt::AlignRight | Qt::AlignVCenter, price);
        // This box is only drawn. It has no hit test, since a press anywhere in a list row already
        // counts as Part::card.
        const QRect add(r.right() - 70, r.top() + 14, 60, r.height() - 28);
        painter->setPen(QPen(inStock ? palette.primary() : palette.textMuted(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(add, 8, 8);
        painter->drawText(add, Qt::AlignCenter, QStringLiteral("+ Add"));
    }
    painter->restore();
}

// Acts on the release of the left button inside the item; returning false leaves other events to
// the view's own handling.
bool CatalogItemDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
    Part part = Part::card;
    // The part starts as the whole card and is narrowed by the button hit. The two rectangles do
    // not overlap, so the order of the tests does not matter.
    if (_cards && editPriceRect(option.rect).contains(mouse->position().toPoint())) part = Part::editPrice;
    if (_cards && discountRect(option.rect).contains(mouse->position().toPoint())) part = Part::discount;
    emit pressed(index.row(), part);
    return true;
}

// --- panel ---

PopupCatalogPanel::PopupCatalogPanel(QWidget* parent) : QWidget(parent) {
    const AppPalette palette = AppPalette::of(this);
    auto* badge = new SectionBadge(QStringLiteral("Product library"),
                                                  AppPalette::withOpacity(palette.primary(), 0.16),
                                                  palette.primary());
    _count = new QLabel;
    _count->setObjectName(QStringLiteral("catalogCount"));
    _viewToggle = new QToolButton;
    _viewToggle->setObjectName(QStringLiteral("catalogViewToggle"));
    connect(_viewToggle, &QToolButton::clicked, this, [this] { setListView(!_listView); });
    auto* top = new QHBoxLayout;
    top->addWidget(badge);
    top->addStretch(1);
    top->addWidget(_count);
    top->addWidget(_viewToggle);

    auto* title = new QLabel(QStringLiteral("Choose products"));
    title->setFont(app_theme::boldScaled(title->font(), 1.3));
    _pricing = new QComboBox;
    _pricing->setAccessibleName(QStringLiteral("Pricing type"));
    _pricing->setToolTip(QStringLiteral("Pricing type"));
    _pricing->setFixedWidth(180);
    _pricing->addItem(QStringLiteral("Retail"), QStringLiteral("retail"));
    _pricing->addItem(QStringLiteral("Wholesale"), QStringLiteral("wholesale"));
    _pricing->setObjectName(QStringLiteral("popup-pricing-retail"));
    // activated fires for a user's choice and not for setCurrentIndex, so a snapshot that moves
    // the box does not announce a pricing type back.
    connect(_pricing, &QComboBox::activated, this, [this](int row) {
        choosePricingType(row == 1 ? PricingType::wholesale : PricingType::retail);
    });
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(_pricing);

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("catalogSearch"));
    _search->setPlaceholderText(QStringLiteral("Search item, barcode or category"));
    _search->setAccessibleName(_search->placeholderText());
    _search->setClearButtonEnabled(true);
    _search->setMaxLength(200);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _model.setFilter(_model.category(), text);
        // While a long filter is still running this counts the previous rows; filterApplied brings
        // the final count.
        refreshCount();
    });
    connect(_search, &QLineEdit::returnPressed, this, &PopupCatalogPanel::searchSubmitted);
    // A long filter ends a few turns after the text changed.
    connect(&_model, &CatalogItemsModel::filterApplied, this, &PopupCatalogPanel::refreshCount);

    _chips = new QWidget;
    _chipRow = new QHBoxLayout(_chips);
    _chipRow->setContentsMargins(0, 0, 0, 0);
    _chipRow->setSpacing(8);
    _chipGroup = new QButtonGroup(this);
    _chipGroup->setExclusive(true);
    auto* chipScroll = new QScrollArea;
    chipScroll->setWidget(_chips);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFixedHeight(42);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFocusPolicy(Qt::NoFocus);  // its chips take the focus

    _view = new QListView;
    _view->setObjectName(QStringLiteral("catalogProducts"));
    _view->setAccessibleName(QStringLiteral("Products"));
    // The view owns neither the model nor the delegate; both are members of the panel.
    _view->setModel(&_model);
    _view->setItemDelegate(&_delegate);
    _view->setUniformItemSizes(true);
    // A large catalogue is laid out a batch per turn of the event loop: the
    // first rows show at once, and a search or a change never holds the window.
    _view->setLayoutMode(QListView::Batched);
    // At 500 rows a batch, 300,000 items take 600 batches.
    _view->setBatchSize(500);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->setMouseTracking(true);
    connect(&_delegate, &CatalogItemDelegate::pressed, this, &PopupCatalogPanel::itemPressed);
    // Where the platform activates the current row by key, this chooses the product without the
    // mouse. The price and discount buttons are not reached this way.
    connect(_view, &QListView::activated, this, [this](const QModelIndex& index) {
        itemPressed(index.row(), CatalogItemDelegate::Part::card);
    });
    _empty = new QLabel(QStringLiteral("No products match your search."));
    _empty->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addLayout(top);
    layout->addLayout(titleRow);
    layout->addWidget(_search);
    layout->addWidget(chipScroll);
    _listOrEmpty = new QStackedWidget;
    _listOrEmpty->addWidget(_view);
    _listOrEmpty->addWidget(_empty);
    layout->addWidget(_listOrEmpty, 1);
    // These three calls use the widgets built above through members that have no initial value, so
    // they must stay at the end.
    setListView(false);
    rebuildChips();
    refreshCount();
}

void PopupCatalogPanel::showCatalogue(QList<transaction_window_catalogue::CatalogueEntry> entries,
                                      qsizetype wholeSize) {
    // A copy is needed: categories() returns a reference into the model, which would show the new
    // list on both sides of the comparison below.
    const QStringList before = _model.categories();
    _model.setCatalogue(std::move(entries), wholeSize);
    // Chips are rebuilt only when the categories differ, so a change of price or stock leaves the
    // buttons and their focus alone.
    if (before != _model.categories()) rebuildChips();
    refreshCount();
}

bool PopupCatalogPanel::applyCatalogueChanges(const QList<transaction_window_catalogue::Splice>& splices) {
    const QStringList before = _model.categories();
    // Changes that do not fit leave the model as it was, so the chips and the count still hold.
    if (!_model.applySplices(splices)) return false;
    if (before != _model.categories()) rebuildChips();
    refreshCount();
    return true;
}

void PopupCatalogPanel::showSnapshot(const CashSalePopupSnapshot& snapshot) {
    _model.setCurrencyDisplay(snapshot.currencyDisplay);
    // A product's discount is the one of its first line: the line that the
    // catalogue's discount editor changes.
    CatalogItemsModel::Discounts discounts;
    // With two lines of code A1, the first at 10 percent and the second at 0, the card gets 10
    // percent; a plain insert would let the last line win.
    for (const CashSalePopupItemSnapshot& line : snapshot.items)
        if (!discounts.contains(line.code)) discounts.insert(line.code, {line.discountPercent, line.discountAmount});
    _model.setSale(snapshot.pricingType, std::move(discounts));
    _pricingType = snapshot.pricingType;
    _pricing->setCurrentIndex(_pricingType == PricingType::wholesale ? 1 : 0);
    // The object name carries the pricing type, so code that finds the box by name must use the
    // type of the latest snapshot.
    _pricing->setObjectName(QStringLiteral("popup-pricing-") + enumName(_pricingType));
    refreshCount();
}

// "All" has to be the word the model starts with as its category, or no chip would be checked at
// first.
QStringList PopupCatalogPanel::chipTexts() const { return QStringList{QStringLiteral("All")} + _chipCategories; }

// Must not run from a chip's own click, since it deletes the buttons, including the one still
// emitting. selectCategory only moves the check mark.
void PopupCatalogPanel::rebuildChips() {
    // Categories are few; the chips are real buttons, one per category.
    for (QAbstractButton* chip : _chipGroup->buttons()) {
        // buttons() returns a copy of the list, so removing from the group does not disturb the
        // loop. Deleting a chip also takes it out of the row; the loop after this one clears what
        // remains, such as the stretch.
        _chipGroup->removeButton(chip);
        delete chip;
    }
    while (QLayoutItem* item = _chipRow->takeAt(0)) delete item;
    _chipCategories = _model.categories();
    QWidget* previous = _search;
    for (const QString& text : chipTexts()) {
        auto* chip = new QPushButton(text);
        chip->setCheckable(true);
        chip->setAccessibleName(text);
        // The choice is read from the model, so it outlives a rebuild.
        chip->setChecked(text == _model.category());
        _chipGroup->addButton(chip);
        // The lambda keeps its own copy of the text, because the list being looped over is gone by
        // the time of a click.
        connect(chip, &QPushButton::clicked, this, [this, text] { selectCategory(text); });
        _chipRow->addWidget(chip);
        // New widgets join the end of the window's tab order: Tab reaches the
        // chips right after the search box, not after the cart.
        QWidget::setTabOrder(previous, chip);
        // Each chip follows the one before it: with Drinks and Bread, Tab goes from the search box
        // to All, Drinks, then Bread.
        previous = chip;
    }
    _chipRow->addStretch(1);
}

void PopupCatalogPanel::selectCategory(const QString& category) {
    _model.setFilter(category, _search->text());
    // The group is exclusive, so checking the match unchecks the former chip. The loop is needed
    // for callers other than a chip, whose click has already checked it.
    for (QAbstractButton* chip : _chipGroup->buttons()) chip->setChecked(chip->text() == category);
    refreshCount();
}

void PopupCatalogPanel::setListView(bool list) {
    _listView = list;
    // The delegate picks its size, drawing and hit tests by this flag, so it must change together
    // with the view's flow and grid below.
    _delegate.setCardView(!list);
    // Cards too are a wrapping list on a grid: the icon mode measures every
    // row of a long catalogue at once on each change of the rows.
    _view->setViewMode(QListView::ListMode);
    _view->setFlow(list ? QListView::TopToBottom : QListView::LeftToRight);
    _view->setWrapping(!list);
    _view->setResizeMode(QListView::Adjust);
    _view->setMovement(QListView::Static);
    _view->setSpacing(list ? 5 : kGap / 2);
    // An empty size switches the grid off, and list rows then take their height from sizeHint.
    _view->setGridSize(list ? QSize() : QSize(kCardWidth + kGap, kCardHeight + kGap));
    setThemedIcon(_viewToggle, list ? AppIconKind::gridView
                                                   : AppIconKind::listView);
    _viewToggle->setToolTip(list ? QStringLiteral("Switch to card view") : QStringLiteral("Switch to list view"));
    _viewToggle->setAccessibleName(_viewToggle->toolTip());
    // The delegate's flag is a plain field that tells the view nothing, so a new layout is asked
    // for here.
    _view->doItemsLayout();
}

// Code may call this as well as the box, so the box is set to match. The model's prices keep their
// pricing type until showSnapshot passes on the new one.
void PopupCatalogPanel::choosePricingType(PricingType type) {
    _pricingType = type;
    _pricing->setCurrentIndex(type == PricingType::wholesale ? 1 : 0);
    emit pricingTypeChosen(type);
}

// Emptying the box fires textChanged, which lifts the text filter and keeps the category.
void PopupCatalogPanel::clearSearch() { _search->clear(); }

void PopupCatalogPanel::refreshCount() {
    const int visible = _model.visibleCount();
    _count->setText(count_text::countText(visible, QStringLiteral("item visible"), QStringLiteral("items visible")));
    // An empty catalogue shows the same text as a search without matches. The cast gives both
    // branches one pointer type.
    _listOrEmpty->setCurrentWidget(visible == 0 ? static_cast<QWidget*>(_empty) : _view);
}

void PopupCatalogPanel::itemPressed(int row, CatalogItemDelegate::Part part) {
    if (row < 0 || row >= _model.visibleCount()) return;
    // The item is held by value, so a slot that changes the catalogue while it handles the signal
    // does not alter it.
    const CashSalePopupCatalogItem item = _model.visibleItem(row);
    // Out of stock: listed, but not added, priced or discounted from here.
    if (item.stockQuantity <= 0) return;
    switch (part) {
    case CatalogItemDelegate::Part::card:
        emit productChosen(item);
        break;
    case CatalogItemDelegate::Part::editPrice:
        emit editPriceRequested(item);
        break;
    case CatalogItemDelegate::Part::discount:
        emit editDiscountRequested(item);
        break;
    }
}

}  // namespace quorvel_app::pos::ui
