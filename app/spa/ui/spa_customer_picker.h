#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/model/parties.h"

#include <QAbstractListModel>
#include <QList>
#include <QSortFilterProxyModel>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;

namespace quorvel_app::spa::ui {

// The saved customers of a workspace as a list: the name over the phone (or
// the e-mail when there is no phone), with a badge of the name's first letter.
class SpaCustomerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kSearchTextRole = Qt::UserRole + 1;

    explicit SpaCustomerListModel(QList<Customer> customers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Customer& customer(int row) const { return _customers.at(row); }

private:
    QList<Customer> _customers;
    QStringList _searchTexts;  // lower-cased name, phone and e-mail, built once
};

// Keeps the customers whose name, phone or e-mail contains the trimmed,
// lower-cased search text; every customer for an empty search.
class SpaCustomerFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSearch(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString _search;
};

// "Select saved customer": a search field and the matching customers; a
// click on a row closes the dialog with that customer.
class SpaCustomerPickerDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    SpaCustomerPickerDialog(QList<Customer> customers, QWidget* parent = nullptr);
    const std::optional<Customer>& customer() const { return _result; }

    QLineEdit* searchField() const { return _search; }
    QListView* list() const { return _list; }
    QLabel* emptyLabel() const { return _empty; }
    void choose(const QModelIndex& proxyIndex);

private:
    SpaCustomerListModel* _model;
    SpaCustomerFilter* _filter;
    QLineEdit* _search;
    QListView* _list;
    QLabel* _empty;
    std::optional<Customer> _result;
};

}  // namespace quorvel_app::spa::ui
