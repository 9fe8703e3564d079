#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/model/sale_record.h"
#include "app/pos/sale_returns.h"

#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorvel_app::pos::ui {

using CurrencyFormat = std::function<QString(double)>;

// A label and its value on one row; the value in green when emphasized.
QWidget* dialogMetricRow(const QString& label, const QString& value, bool emphasized = false);

// "Receipt Preview": the receipt's lines and totals, its returns, and the
// Print and Return Items actions.
class ReceiptPreviewDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    enum Outcome { Closed, ReturnItems };

    // `sale`: the loaded sale of the receipt, when there is one.
    ReceiptPreviewDialog(const ReceiptData& receipt, const std::optional<SaleRecord>& sale, bool ownerMayReturn,
                         bool printing, const CurrencyFormat& format, QWidget* parent = nullptr);

    QPushButton* printButton() const { return _print; }
    QPushButton* returnButton() const { return _return; }  // null when not offered
    QStringList texts() const;

signals:
    void printRequested();

private:
    QPushButton* _print;
    QPushButton* _return = nullptr;
};

// "Credit Sales / Receivables": closes with the chosen sale's row.
class ReceivablesDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    ReceivablesDialog(const QList<SaleRecord>& creditSales, const CurrencyFormat& format, QWidget* parent = nullptr);
    const std::optional<SaleRecord>& chosen() const { return _chosen; }
    void choose(int row);

private:
    QList<SaleRecord> _sales;
    std::optional<SaleRecord> _chosen;
};

// "Record payment • <ref>".
class CreditPaymentDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    struct Entry {
        double amount;
        QString method, reference, note;
    };

    CreditPaymentDialog(const SaleRecord& sale, const QStringList& methods, const CurrencyFormat& format,
                        QWidget* parent = nullptr);

    QLineEdit* amountField() const { return _amount; }
    QComboBox* methodField() const { return _method; }
    QLineEdit* referenceField() const { return _reference; }
    QLineEdit* noteField() const { return _note; }
    QString errorText() const;
    const std::optional<Entry>& entry() const { return _entry; }
    void submit();

private:
    double _outstanding;
    QString _rangeMessage;
    QLineEdit* _amount;
    QComboBox* _method;
    QLineEdit* _reference;
    QLineEdit* _note;
    QLabel* _error;
    std::optional<Entry> _entry;
};

// "Payments • <ref>": the later payments of a credit sale.
class PaymentHistoryDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    PaymentHistoryDialog(const SaleRecord& sale, const CurrencyFormat& format, QWidget* parent = nullptr);
    QStringList texts() const;
};

// "Return items • <ref>": a quantity and stock handling per receipt line,
// reason, refund method and the refund; closes with the new return.
class ReturnItemsDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    ReturnItemsDialog(const SaleRecord& sale, SaleReturns& returns, const CurrencyFormat& format,
                      QWidget* parent = nullptr);

    QComboBox* quantityField(int line) const;
    QComboBox* dispositionField(int line) const;
    QComboBox* reasonField() const { return _reason; }
    QComboBox* refundField() const { return _refund; }
    QString errorText() const;
    QString refundText() const;  // "Total refund" as shown
    const std::optional<SaleReturnRecord>& result() const { return _result; }
    void completeReturn();

private:
    void refreshTotals();

    SaleRecord _sale;
    SaleReturns& _returns;
    CurrencyFormat _format;
    SaleReturnDraft _draft;
    QList<QComboBox*> _quantities;
    QList<QComboBox*> _dispositions;
    QComboBox* _reason;
    QComboBox* _refund;
    QLabel* _subtotal;
    QLabel* _tax;
    QLabel* _total;
    QLabel* _error;
    std::optional<SaleReturnRecord> _result;
};

}  // namespace quorvel_app::pos::ui
