#pragma once

#include "app/ui_kit/themed_dialog.h"

// The purchase-order dialogs: create, edit and receive (which share a title
// row with Minimize, Maximize or Restore and Close, and can be parked under
// the frame's chip), the details of one order and the Receiving Queue.

#include "app/backoffice/purchase_orders.h"
#include "app/backoffice/purchase_receiving.h"
#include "platform/runtime/lifetime.h"

#include <QAbstractTableModel>
#include <QCoroTask>

#include <functional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QVBoxLayout;
namespace quorvel_app {
namespace backoffice { class BackofficeFeature; }
class NavigationState;
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::backoffice::ui {

// The frame of the three order dialogs.
class PurchaseOrderDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    PurchaseOrderDialog(PageContext& context, QString title, QWidget* parent);

    const QString& title() const { return _title; }
    bool isParked() const { return _parked; }
    bool isMaximized() const { return _maximized; }
    // Shown and not parked: a save may still close it.
    bool isOpenForSave() const { return isVisible() && !_parked; }
    void minimize();
    void toggleMaximize();
    void showError(const QString& text);

protected:
    // The composed order; or none, after showing its problem in the dialog's
    // refusal line, above its buttons.
    std::optional<PurchaseOrder> orderOrProblem(std::variant<PurchaseOrder, OrderProblem> composed);
    QVBoxLayout* content() const { return _content; }
    BackofficeFeature& _services;
    // Where a minimized dialog is parked.
    NavigationState& _navigation;
    // The business and user the dialog was opened for.
    DialogOwner _owner;
    rt::Lifetime _lifetime;

private:
    QString _title;
    bool _parked = false;
    bool _maximized = false;
    QPushButton* _maximize;
    QVBoxLayout* _content;
};

// Editable rows of the create dialog, one per catalogue product.
class CreateOrderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { product, price, quantity, columnCount_ };
    explicit CreateOrderModel(QList<Product> products, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Product& productAt(int row) const { return _rows[row].product; }
    void unlockPrice(int row);
    // The rows with something typed, in catalogue order.
    QList<CreateOrderRow> typedRows() const;
    void setQuantity(int row, const QString& text);
    void setPrice(int row, const QString& text);

signals:
    void edited();

private:
    struct Row {
        Product product;
        QString quantityText;
        QString priceText;
        bool unlocked = false;
    };
    QList<Row> _rows;
};

class CreatePurchaseOrderDialog : public PurchaseOrderDialog {
    Q_OBJECT
public:
    CreatePurchaseOrderDialog(PageContext& context, QWidget* parent);

    CreateOrderModel* model() const { return _model; }
    QLineEdit* search() const { return _search; }
    QComboBox* supplier() const { return _supplier; }
    QComboBox* payment() const { return _payment; }
    QLineEdit* dueDate() const { return _dueDate; }
    QLabel* totalLabel() const { return _total; }
    QPushButton* createButton() const { return _create; }
    QCoro::Task<> save();

private:
    void updateTotal();
    CreateOrderForm _form;
    CreateOrderModel* _model;
    QSortFilterProxyModel* _filter;
    QTableView* _table;
    QLineEdit* _search;
    QComboBox* _supplier;
    QComboBox* _payment;
    QLineEdit* _dueDate;
    QLabel* _total;
    QPushButton* _create;
};

class EditPurchaseOrderDialog : public PurchaseOrderDialog {
    Q_OBJECT
public:
    EditPurchaseOrderDialog(PageContext& context, const PurchaseOrder& order, QWidget* parent);

    EditOrderForm& form() { return _form; }
    QPushButton* saveButton() const { return _saveButton; }
    QTableView* lines() const { return _table; }
    QCoro::Task<> save();
    bool savedOk() const { return _saved; }
    void addProduct(const Product& product);

private:
    // The constructor's parts: supplier, payment and due date; the product
    // search that adds a line; the lines with their buttons.
    void _addOrderFields(QFormLayout* form, const PurchaseOrder& order, const BusinessWorkspace* business);
    void _addProductSearch(QFormLayout* form, const BusinessWorkspace* business);
    void _addLines();
    void reloadLines();
    EditOrderForm _form;
    QHash<QString, qint64> _received;  // by product code, as when opened
    QSet<QString> _unlocked;
    QComboBox* _supplier;
    QComboBox* _payment;
    QLineEdit* _dueDate;
    QTableView* _table;
    QAbstractTableModel* _model;
    QPushButton* _saveButton;
    bool _saved = false;
};

class ReceivePurchaseOrderDialog : public PurchaseOrderDialog {
    Q_OBJECT
public:
    ReceivePurchaseOrderDialog(PageContext& context, PurchaseOrder order, std::function<void()> onApplied,
                               QWidget* parent);

    ReceiveForm& form() { return _form; }
    QComboBox* location() const { return _location; }
    QPushButton* receiveButton() const { return _receive; }
    QTableView* lines() const { return _table; }
    QCoro::Task<> save();

private:
    PurchaseOrder _order;
    ReceiveForm _form;
    std::function<void()> _onApplied;
    QComboBox* _location;
    QTableView* _table;
    QPushButton* _receive;
};

// Opening: a parked dialog comes back instead of a new one.
QCoro::Task<> createPurchaseOrder(PageContext& context, QWidget* parent);
QCoro::Task<> editPurchaseOrder(PageContext& context, PurchaseOrder order, QWidget* parent);
QCoro::Task<> receivePurchaseOrder(PageContext& context, PurchaseOrder order, QWidget* parent,
                                   std::function<void()> onApplied = {});
// Whose details of an order: the Purchases page's, with each line's stock by
// location and what is outstanding, or the Receiving Queue's, one text per
// line that also shows received stock no receipt accounts for.
enum class OrderDetailStyle { details, queue };

// "PO <id>": supplier, payment, due date, status, items, receipt history and
// total. "Receive items" opens the receive dialog with `onApplied`.
QCoro::Task<> showPurchaseOrderDetails(PageContext& context, PurchaseOrder order, QWidget* parent,
                                       OrderDetailStyle style = OrderDetailStyle::details,
                                       std::function<void()> onApplied = {});
// "Purchase Orders": every loaded order; a row opens its queue details on top.
// It leaves the window below usable (a parked dialog's chip included) and
// follows the orders; asked for while open, it comes to the front.
QCoro::Task<> showReceivingQueue(PageContext& context, QWidget* parent);

// The detail texts of an order, as the details dialog writes them.
QStringList purchaseOrderDetailLines(BackofficeFeature& services, const PurchaseOrder& order,
                                     OrderDetailStyle style = OrderDetailStyle::details);

}  // namespace quorvel_app::backoffice::ui
