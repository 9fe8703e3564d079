#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/pos/transaction_window_messages.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace quorvel_app::pos::ui {

// The saved customers that match a search, in their own order.
class CustomerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CustomerListModel(QList<CashSalePopupCustomerSnapshot> customers, QObject* parent = nullptr);

    // A blank query shows everyone; otherwise the name, phone or e-mail must contain it (any case).
    void setQuery(const QString& query);
    const CashSalePopupCustomerSnapshot& customerAt(int row) const { return _customers[_visible[row]]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CashSalePopupCustomerSnapshot> _customers;
    QList<qsizetype> _visible;
};

// A new customer as typed in the add form, trimmed.
struct NewCustomerFields {
    QString name, phone, email, address;
};

// Picks a saved customer of the snapshot, or takes a new one's details,
// which the main window creates and saves.
class CustomerPickerDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    explicit CustomerPickerDialog(QList<CashSalePopupCustomerSnapshot> customers, QWidget* parent = nullptr);

    void showAddMode();
    void showPickMode();
    QLineEdit* searchField() const { return _search; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* phoneField() const { return _phone; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* addressField() const { return _address; }
    QString nameError() const;
    QLabel* emptyLabel() const { return _empty; }
    CustomerListModel& model() { return _model; }

    // A tap on a listed customer.
    void pick(int row);
    // "Save Customer": validates the name, then closes with the new customer's details.
    void saveCustomer();

    const std::optional<CashSalePopupCustomerSnapshot>& picked() const { return _picked; }
    const std::optional<NewCustomerFields>& added() const { return _added; }

private:
    CustomerListModel _model;
    QStackedWidget* _modes;
    QLineEdit* _search;
    QListView* _list;
    QLabel* _empty;
    QLineEdit* _name;
    QLineEdit* _phone;
    QLineEdit* _email;
    QLineEdit* _address;
    QLabel* _nameError;
    std::optional<CashSalePopupCustomerSnapshot> _picked;
    std::optional<NewCustomerFields> _added;
};

}  // namespace quorvel_app::pos::ui
