#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/model/parties.h"
#include "app/ui_kit/page.h"

#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QHash>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
namespace quorvel_app {
class OverviewFrame;
namespace pos { class PointOfSale; }
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::pos::ui {

// The customers of the active business with their contact line and how many
// loaded sales were made to each.
class CustomersModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setCustomers(QList<Customer> customers, QHash<QString, qint64> saleCounts);
    // The colour of the rows' person mark (the theme's secondary text).
    void setIconInk(const QColor& ink) { _ink = ink; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Customer> _customers;
    QHash<QString, qint64> _counts;
    QColor _ink = Qt::gray;
};

// "Add Customer": stays open with what was typed when the save fails.
class AddCustomerDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    AddCustomerDialog(PointOfSale& pos, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return _name; }
    QLineEdit* phoneField() const { return _phone; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* addressField() const { return _address; }
    QString nameError() const;
    const std::optional<Customer>& created() const { return _created; }
    QCoro::Task<> submit();

private:
    PointOfSale& _pos;
    QLineEdit* _name;
    QLineEdit* _phone;
    QLineEdit* _email;
    QLineEdit* _address;
    QLabel* _nameError;
    std::optional<Customer> _created;
};

// Opens the dialog and gives the created customer, or none.
QCoro::Task<std::optional<Customer>> addCustomer(PointOfSale& pos, QPointer<QWidget> parent);

class CustomersPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit CustomersPage(PageContext& context, QWidget* parent = nullptr);

    CustomersModel& model() { return _model; }
    QLabel* emptyLabel() const { return _empty; }
    QPushButton* addButton() const { return _add; }
    QPushButton* captureButton() const { return _capture; }

protected:
    void refresh() override;

private:
    PageContext& _context;
    CustomersModel _model;
    OverviewFrame* _frame;
    QPushButton* _add;
    QPushButton* _capture;
    QListView* _list;
    QLabel* _empty;
};

}  // namespace quorvel_app::pos::ui
