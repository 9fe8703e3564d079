/*
 * Lets the cashier pick a saved customer or type in a new one, in one dialog with two stacked
 * pages. Typing in the search box refilters the list model, and a chosen row ends in pick; the add
 * page ends in saveCustomer. Each of these stores its result in its own optional before accepting,
 * so the caller reads picked or added after the dialog closes, and a cancelled dialog leaves both
 * empty. Nothing is saved here: a new customer leaves as plain trimmed fields.
 */
#include "app/pos/ui/customer_picker_dialog.h"

#include "app/ui_kit/form_error.h"
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel_app::pos::ui {

CustomerListModel::CustomerListModel(QList<CashSalePopupCustomerSnapshot> customers, QObject* parent)
    : QAbstractListModel(parent), _customers(std::move(customers)) {
    // Fills the visible rows with everyone; without this call the list would start out empty.
    setQuery(QString());
}

// Filters by position: _visible holds indexes into _customers, which itself never changes, so
// matches keep their original order and no customer is copied. The query is trimmed and lowercased
// first, so "  ANN " becomes "ann" and finds "Joanna".
void CustomerListModel::setQuery(const QString& query) {
    const QString q = query.trimmed().toLower();
    // The reset brackets the whole rebuild, because a view must not keep using row numbers that
    // now point at other customers.
    beginResetModel();
    _visible.clear();
    for (qsizetype i = 0; i < _customers.size(); ++i) {
        const CashSalePopupCustomerSnapshot& c = _customers[i];
        if (q.isEmpty() || c.name.toLower().contains(q) || c.phone.toLower().contains(q) ||
            c.email.toLower().contains(q))
            _visible.append(i);
    }
    endResetModel();
}

int CustomerListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : int(_visible.size());
}

QVariant CustomerListModel::data(const QModelIndex& index, int role) const {
    // customerAt does no bounds check of its own, so a stale or invalid index has to stop here.
    if (!index.isValid() || index.row() >= _visible.size()) return {};
    const CashSalePopupCustomerSnapshot& c = customerAt(index.row());
    const QString badge = c.name.isEmpty() ? QStringLiteral("?") : c.name.left(1).toUpper();
    // The second line prefers the phone and falls back to the e-mail; with neither, the line is
    // left out. A customer "Ada" with only an e-mail reads "A  Ada" with the e-mail below.
    const QString detail = !c.phone.isEmpty() ? c.phone : c.email;
    switch (role) {
    case Qt::DisplayRole:
        return badge + QStringLiteral("  ") + c.name + (detail.isEmpty() ? QString() : QLatin1Char('\n') + detail);
    case Qt::AccessibleTextRole:
        return c.name;
    default:
        return {};
    }
}

namespace {

QLineEdit* field(QFormLayout* form, const QString& label) {
    auto* edit = new QLineEdit;
    edit->setAccessibleName(label);
    edit->setMaxLength(200);
    form->addRow(label, edit);
    return edit;
}

// A row of buttons at the end of a mode's page; Enter never presses them.
QHBoxLayout* modeButtonRow() {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    return row;
}

QPushButton* button(QHBoxLayout* row, const QString& text, bool primary = false) {
    auto* b = new QPushButton(text);
    b->setAccessibleName(text);
    // Push buttons inside a dialog are auto-default unless told otherwise, and Enter in a text
    // field would then press one of them.
    b->setAutoDefault(false);
    b->setProperty("role", primary ? QStringLiteral("primary") : QStringLiteral("secondary"));
    row->addWidget(b);
    return b;
}

}  // namespace

CustomerPickerDialog::CustomerPickerDialog(QList<CashSalePopupCustomerSnapshot> customers, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Select customer")), _model(std::move(customers)) {
    setObjectName(QStringLiteral("customerPickerDialog"));
    resize(500, 440);

    // Pick mode.
    auto* pickPage = new QWidget;
    _search = new QLineEdit;
    _search->setPlaceholderText(QStringLiteral("Search name, phone, or email"));
    _search->setAccessibleName(_search->placeholderText());
    _search->setClearButtonEnabled(true);
    _list = new QListView;
    _list->setModel(&_model);
    _list->setAccessibleName(QStringLiteral("Saved customers"));
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setUniformItemSizes(true);
    _empty = new QLabel(QStringLiteral("No saved customers found."));
    _empty->setAlignment(Qt::AlignCenter);
    // The list and the "none found" label take turns in the same space, so exactly one is shown.
    // Run it after every change of the query.
    auto refreshEmpty = [this] {
        const bool none = _model.rowCount() == 0;
        _empty->setVisible(none);
        _list->setVisible(!none);
    };
    connect(_search, &QLineEdit::textChanged, this, [this, refreshEmpty](const QString& text) {
        _model.setQuery(text);
        refreshEmpty();
    });
    // A press on a row arrives as clicked, the keyboard's Enter on the current row as activated;
    // both end in pick.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
    connect(_list, &QListView::activated, this, [this](const QModelIndex& index) { pick(index.row()); });
    QHBoxLayout* pickButtons = modeButtonRow();
    connect(button(pickButtons, QStringLiteral("Cancel")), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(pickButtons, QStringLiteral("Add New Customer"), true), &QPushButton::clicked, this,
            &CustomerPickerDialog::showAddMode);
    auto* pickLayout = new QVBoxLayout(pickPage);
    pickLayout->addWidget(_search);
    pickLayout->addWidget(_list, 1);
    pickLayout->addWidget(_empty, 1);
    pickLayout->addLayout(pickButtons);

    // Add mode.
    auto* add = new QWidget;
    auto* form = new QFormLayout;
    _name = field(form, QStringLiteral("Customer name"));
    _nameError = ui_kit::formErrorLabel();
    form->addRow(QString(), _nameError);
    _phone = field(form, QStringLiteral("Phone number"));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _email = field(form, QStringLiteral("Email"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _address = field(form, QStringLiteral("Address"));
    QHBoxLayout* addButtons = modeButtonRow();
    connect(button(addButtons, QStringLiteral("Cancel")), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(addButtons, QStringLiteral("Back")), &QPushButton::clicked, this, &CustomerPickerDialog::showPickMode);
    connect(button(addButtons, QStringLiteral("Save Customer"), true), &QPushButton::clicked, this,
            &CustomerPickerDialog::saveCustomer);
    auto* addLayout = new QVBoxLayout(add);
    addLayout->addLayout(form);
    addLayout->addStretch(1);
    addLayout->addLayout(addButtons);

    _modes = new QStackedWidget;
    // The order of these two calls fixes the page numbers: 0 is pick, 1 is add, as showPickMode
    // and showAddMode expect.
    _modes->addWidget(pickPage);
    _modes->addWidget(add);
    body()->addWidget(_modes);
    // No text change has fired yet, so the empty state is set by hand for a snapshot without
    // customers.
    refreshEmpty();
    showPickMode();
}

// Leaves the fields as they are, so going back to the list and returning here keeps what was
// typed.
void CustomerPickerDialog::showAddMode() {
    _modes->setCurrentIndex(1);
    setTitle(QStringLiteral("Add New Customer"));
    _name->setFocus();
}

void CustomerPickerDialog::showPickMode() {
    _modes->setCurrentIndex(0);
    setTitle(QStringLiteral("Select customer"));
    _search->setFocus();
}

QString CustomerPickerDialog::nameError() const { return _nameError->text(); }

void CustomerPickerDialog::pick(int row) {
    // The row counts within the filtered list, not the full one, so it is checked against the
    // visible rows. A row out of range leaves the dialog open.
    if (row < 0 || row >= _model.rowCount()) return;
    _picked = _model.customerAt(row);
    accept();
}

void CustomerPickerDialog::saveCustomer() {
    // Only the name is required. A name of nothing but spaces counts as missing, and the dialog
    // stays open with the message shown.
    if (_name->text().trimmed().isEmpty()) {
        _nameError->setText(QStringLiteral("Enter the customer name"));
        _nameError->show();
        return;
    }
    _nameError->clear();
    _nameError->hide();
    // Stored before accept, since the caller may read the result as soon as the dialog finishes.
    _added = NewCustomerFields{_name->text().trimmed(), _phone->text().trimmed(), _email->text().trimmed(),
                               _address->text().trimmed()};
    accept();
}

}  // namespace quorvel_app::pos::ui
