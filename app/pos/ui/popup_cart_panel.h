#pragma once

#include "app/pos/transaction_window_messages.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quorvel_app::pos::ui {

class CompletedSaleCard;
class PopupQuantityField;

// One cart line of the snapshot; kept per line id across snapshots so its
// quantity field keeps what the cashier is typing.
class PopupCartLineRow : public QWidget {
    Q_OBJECT
public:
    PopupCartLineRow(const CashSalePopupItemSnapshot& item, QWidget* parent = nullptr);

    void showItem(const CashSalePopupItemSnapshot& item, const QString& currencyDisplay);
    const CashSalePopupItemSnapshot& item() const { return _item; }
    PopupQuantityField* quantityField() const { return _quantity; }
    QToolButton* discountButton() const { return _discount; }
    QPushButton* priceButton() const { return _price; }
    QAbstractButton* removeButton() const { return _remove; }

signals:
    void quantityEntered(const CashSalePopupItemSnapshot& item, qint64 quantity);
    void removeRequested(const CashSalePopupItemSnapshot& item);
    void editPriceRequested(const CashSalePopupItemSnapshot& item);
    void editDiscountRequested(const CashSalePopupItemSnapshot& item);

private:
    CashSalePopupItemSnapshot _item;
    QLabel* _name;
    QToolButton* _discount;
    QPushButton* _price;
    PopupQuantityField* _quantity;
    QLabel* _total;
    QAbstractButton* _remove;
};

// The cart half of the transaction window: sale type, print box, clear
// button, customer field, the lines and the payment area.
class PopupCartPanel : public QWidget {
    Q_OBJECT
public:
    explicit PopupCartPanel(QWidget* parent = nullptr);

    void showSnapshot(const CashSalePopupSnapshot& snapshot);
    // Under the total, while an amount paid is committed: "Change <amount>";
    // short of the total, "On credit <balance>" for a credit sale and
    // "Outstanding balance <balance>" for any other. Never a negative change.
    // Reads the total and the sale type of the last snapshot shown.
    void showPaid(std::optional<double> amountPaid);
    void showAmountError(const QString& text);
    // The sale just completed, in place of the empty cart; none hides it.
    void showCompletedSale(const std::optional<CompletedSale>& sale);

    QComboBox* saleTypeField() const { return _saleType; }
    // How a credit sale's amount paid is paid; shown for a credit sale only.
    QComboBox* downPaymentField() const { return _downPayment; }
    QCheckBox* autoPrintBox() const { return _autoPrint; }
    QToolButton* clearButton() const { return _clear; }
    QLineEdit* customerField() const { return _customer; }
    QToolButton* customerPickerButton() const { return _pickCustomer; }
    QLineEdit* amountField() const { return _amount; }
    // Triggers the page's complete-sale command (ui_kit::attachToButton).
    QPushButton* saveButton() const { return _save; }
    QToolButton* detailsToggle() const { return _toggle; }
    QLabel* totalLabel() const { return _total; }
    QLabel* changeLabel() const { return _change; }
    QLabel* amountError() const { return _amountError; }
    QLabel* emptyLabel() const { return _empty; }
    CompletedSaleCard* completedSaleCard() const { return _completed; }
    QWidget* detailsBox() const { return _details; }
    // The row of a line id, when the line is shown.
    PopupCartLineRow* row(const QString& lineId) const { return _rows.value(lineId); }
    QList<PopupCartLineRow*> rows() const;
    // Label and value texts of the payment details, in order.
    QList<QPair<QString, QString>> detailRows() const;

signals:
    void paymentMethodChosen(const QString& label);
    void downPaymentMethodChosen(const QString& method);
    void autoPrintChanged(bool value);
    void clearRequested();
    void customerEntered();
    void customerPickerRequested();
    void amountEdited();
    void amountSubmitted();
    void quantityEntered(const CashSalePopupItemSnapshot& item, qint64 quantity);
    void removeRequested(const CashSalePopupItemSnapshot& item);
    void editPriceRequested(const CashSalePopupItemSnapshot& item);
    void editDiscountRequested(const CashSalePopupItemSnapshot& item);

private:
    QHBoxLayout* buildTools();
    QHBoxLayout* buildCustomerRow();
    QScrollArea* buildLines();
    QFrame* buildPayment();
    void showLines(const CashSalePopupSnapshot& snapshot);
    void showDetails(const CashSalePopupSnapshot& snapshot);
    void showEmptyState();

    bool _hasLines = false;
    bool _showDetails = false;
    QString _currencyDisplay;
    double _saleTotal = 0.0;
    bool _credit = false;
    QComboBox* _saleType;
    QComboBox* _downPayment;
    QCheckBox* _autoPrint;
    QToolButton* _clear;
    QLineEdit* _customer;
    QToolButton* _pickCustomer;
    QWidget* _linesBox;
    QWidget* _linesScroll;
    QVBoxLayout* _lines;
    QLabel* _empty;
    CompletedSaleCard* _completed;
    bool _showsCompleted = false;
    QHash<QString, PopupCartLineRow*> _rows;
    QLabel* _total;
    QLabel* _change;
    QLabel* _amountPrefix;
    QLineEdit* _amount;
    QLabel* _amountError;
    QPushButton* _save;
    QToolButton* _toggle;
    QWidget* _details;
    QVBoxLayout* _detailRows;
};

// The payment method labels of the "Sale type" field, in their order.
QStringList popupPaymentMethodLabels(const QString& snapshotPaymentMethod);

}  // namespace quorvel_app::pos::ui
