#pragma once

#include "app/model/enumerations.h"
#include "app/pos/transaction_window_messages.h"
#include "app/pos/ui/popup_catalog_model.h"

#include <QStyledItemDelegate>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace quorvel_app::pos::ui {

// Paints a catalogue item as a card (with its price and discount buttons) or
// as a list entry (with its "Add" button), and reports presses on them.
class CatalogItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { card, editPrice, discount };

    explicit CatalogItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setCardView(bool cards) { _cards = cards; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the price and discount buttons of a card sit.
    static QRect editPriceRect(const QRect& card);
    static QRect discountRect(const QRect& card);

signals:
    void pressed(int row, Part part);

private:
    bool _cards = true;
};

// The product library of the transaction window: badge and count, view
// toggle, pricing type, search box, category chips and the products.
class PopupCatalogPanel : public QWidget {
    Q_OBJECT
public:
    explicit PopupCatalogPanel(QWidget* parent = nullptr);

    // The catalogue as the main window sent it, whole or as changes (false,
    // with nothing changed, when they do not fit the one shown).
    // `wholeSize`: the length once the parts that follow are in.
    void showCatalogue(QList<transaction_window_catalogue::CatalogueEntry> entries, qsizetype wholeSize = 0);
    bool applyCatalogueChanges(const QList<transaction_window_catalogue::Splice>& splices);
    // Shows a snapshot's pricing type, currency and discounts.
    void showSnapshot(const CashSalePopupSnapshot& snapshot);

    CatalogItemsModel& model() { return _model; }
    QLineEdit* searchField() const { return _search; }
    QComboBox* pricingField() const { return _pricing; }
    QListView* productsView() const { return _view; }
    QToolButton* viewToggle() const { return _viewToggle; }
    QLabel* countLabel() const { return _count; }
    QLabel* emptyLabel() const { return _empty; }
    bool listView() const { return _listView; }
    PricingType pricingType() const { return _pricingType; }
    // The chips' texts, "All" first.
    QStringList chipTexts() const;
    void selectCategory(const QString& category);
    void setListView(bool list);
    void choosePricingType(PricingType type);
    // After a search add: the box empties.
    void clearSearch();

signals:
    void productChosen(const CashSalePopupCatalogItem& item);
    void editPriceRequested(const CashSalePopupCatalogItem& item);
    void editDiscountRequested(const CashSalePopupCatalogItem& item);
    void pricingTypeChosen(PricingType type);
    void searchSubmitted();

private:
    void rebuildChips();
    void refreshCount();
    void itemPressed(int row, CatalogItemDelegate::Part part);

    CatalogItemsModel _model;
    CatalogItemDelegate _delegate;
    QLabel* _count;
    QToolButton* _viewToggle;
    QComboBox* _pricing;
    QLineEdit* _search;
    QWidget* _chips;
    QHBoxLayout* _chipRow;
    QButtonGroup* _chipGroup;
    // The list or, when nothing matches, the text that says so: one place,
    // so a search that empties the list does not lay out the window again.
    QStackedWidget* _listOrEmpty;
    QListView* _view;
    QLabel* _empty;
    QStringList _chipCategories;
    bool _listView = false;
    PricingType _pricingType = PricingType::retail;
};

}  // namespace quorvel_app::pos::ui
