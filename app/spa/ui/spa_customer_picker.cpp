/*
 * Lets the user search the saved customers and pick one. A list model holds the customers with one
 * prepared search text per row, a filter model narrows them to the typed text, and the dialog
 * swaps the list for a note when nothing matches. Choosing a row maps it back from the filter to
 * the full list and stores that customer before the dialog closes.
 */
#include "app/spa/ui/spa_customer_picker.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app::spa::ui {

namespace {

// The letter is the first character after trimming, in upper case: "  ana" gives "A", and a blank
// name gives "?". The disc is the letter's colour at alpha 40 of 255, about 16 percent.
QPixmap letterBadge(const QString& name) {
    constexpr int kSize = 32;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x25, 0x63, 0xEB, 40));
    // The pen is off for the disc only, so that it has no outline; drawText needs one, so it is
    // set again below.
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, kSize, kSize);
    painter.setPen(QColor(0x25, 0x63, 0xEB));
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    const QString trimmed = name.trimmed();
    painter.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper());
    return pixmap;
}

// The email stands in only when there is no phone. With neither, the result is empty and the row
// shows the name alone.
QString secondLine(const Customer& c) { return c.phone.isEmpty() ? c.email : c.phone; }

}  // namespace

SpaCustomerListModel::SpaCustomerListModel(QList<Customer> customers, QObject* parent)
    : QAbstractListModel(parent), _customers(std::move(customers)) {
    _searchTexts.reserve(_customers.size());
    // The loop reads _customers because the parameter has already been moved from. Entry i of
    // _searchTexts belongs to customer i, so the two lists must stay the same length and order.
    // Lowercasing here once saves doing it for each row on each keystroke.
    for (const Customer& c : _customers)
        _searchTexts.append(c.name.toLower() + QChar(0x1F) + c.phone.toLower() + QChar(0x1F) + c.email.toLower());
}

int SpaCustomerListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(_customers.size());
}

QVariant SpaCustomerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _customers.size()) return {};
    const Customer& c = _customers.at(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        const QString second = secondLine(c);
        return second.isEmpty() ? c.name : c.name + QLatin1Char('\n') + second;
    }
    // The display text may hold a second line; assistive tools get the name alone.
    case Qt::AccessibleTextRole: return c.name;
    case Qt::DecorationRole: return letterBadge(c.name);
    case kSearchTextRole: return _searchTexts.at(index.row());
    default: return {};
    }
}

void SpaCustomerFilter::setSearch(const QString& text) {
    // Lowercased like the prepared texts, so " ANA " finds "Ana".
    _search = text.trimmed().toLower();
    invalidateFilter();
}

// For a customer "Ana" with phone "555", the searches "an" and "55" match, but "a5" does not,
// although the two fields lie next to each other in the joined text.
bool SpaCustomerFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (_search.isEmpty()) return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const QString haystack = index.data(SpaCustomerListModel::kSearchTextRole).toString();
    // Each field on its own: the search never matches across two of them.
    for (const QStringView part : QStringView(haystack).split(QChar(0x1F)))
        if (part.contains(_search)) return true;
    return false;
}

SpaCustomerPickerDialog::SpaCustomerPickerDialog(QList<Customer> customers, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Select saved customer")) {
    _model = new SpaCustomerListModel(std::move(customers), this);
    _filter = new SpaCustomerFilter(this);
    _filter->setSourceModel(_model);
    QVBoxLayout* layout = body();
    _search = new QLineEdit(this);
    _search->setPlaceholderText(QStringLiteral("Search name, phone, or email"));
    _search->setAccessibleName(QStringLiteral("Search name, phone, or email"));
    _list = new QListView(this);
    _list->setModel(_filter);
    _list->setAccessibleName(QStringLiteral("Saved customers"));
    _list->setUniformItemSizes(true);
    _list->setSpacing(2);
    _empty = new QLabel(QStringLiteral("No matching customers."), this);
    _empty->setAlignment(Qt::AlignCenter);
    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(_search);
    layout->addWidget(_list, 1);
    layout->addWidget(_empty);
    resize(420, 480);

    const auto showMatches = [this] {
        const bool none = _filter->rowCount() == 0;
        _list->setVisible(!none);
        _empty->setVisible(none);
    };
    // The filter has to be updated first, because showMatches decides by the number of rows left
    // in it.
    connect(_search, &QLineEdit::textChanged, this, [this, showMatches](const QString& text) {
        _filter->setSearch(text);
        showMatches();
    });
    connect(_list, &QListView::clicked, this, &SpaCustomerPickerDialog::choose);
    connect(_list, &QListView::activated, this, &SpaCustomerPickerDialog::choose);
    // Sets the starting state, so an empty customer list shows the note at once.
    showMatches();
    _search->setFocus();
}

// The index counts filtered rows, while customer() counts all of them. If only customers 4 and 9
// match, filtered row 1 must become 9. The result is stored before accept(), because handlers of
// the closing dialog read it.
void SpaCustomerPickerDialog::choose(const QModelIndex& proxyIndex) {
    if (!proxyIndex.isValid()) return;
    _result = _model->customer(_filter->mapToSource(proxyIndex).row());
    accept();
}

}  // namespace quorvel_app::spa::ui
