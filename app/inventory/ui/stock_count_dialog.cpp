/*
 * Collects typed stock counts and turns them into a StockCount for review. StockCountEntryModel
 * keeps the texts by product code, apart from the list of shown rows, so searching and hiding
 * columns touch no input. The dialog does not save by itself: its save button emits saveRequested,
 * the owner answers with saveForReview and the current products, and StockCounts::buildCount gets
 * the scope, those products and the texts. Without a resulting count the dialog stays open;
 * otherwise the count is stored and the dialog accepted.
 */
#include "app/inventory/ui/stock_count_dialog.h"

#include "app/model/barcode_utils.h"
#include "app/ui_kit/form_error.h"
#include "app/ui_kit/keyboard_table.h"
#include "app/ui_kit/labelled_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel_app::inventory::ui {

namespace {

// The position in this array is the combo box index: the constructor adds the entries in this
// order and scope() reads them back by index.
constexpr StockCountScope kScopes[] = {StockCountScope::shop, StockCountScope::warehouse, StockCountScope::both};

// The count cells take digits only.
class DigitsDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The base class picks the editor by the type of the edit value, and a string gets a line
        // edit. Any other editor would pass through unchanged.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // The pattern also accepts an empty text, so a count can be cleared again. The line
            // edit owns the validator.
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), line));
            line->setAccessibleName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
        }
        return editor;
    }
};

}  // namespace

StockCountEntryModel::StockCountEntryModel(QList<Product> products, QObject* parent)
    : QAbstractTableModel(parent), _products(std::move(products)) {
    _rows.reserve(_products.size());
    for (qsizetype i = 0; i < _products.size(); ++i) {
        _rows.append(i);
        // Each product gets an empty entry at once, so entries() also covers products nobody typed
        // a count for. Two products with the same code would share one entry.
        _entries.insert(_products[i].productCode, StockCountEntry{});
    }
}

// Rebuilds the shown positions inside a model reset, because any number of rows can come or go.
// _products keeps its order, so the positions stay valid.
void StockCountEntryModel::setSearch(const QString& text) {
    // Names and codes are lower-cased for the comparison too, so " TEA " finds "Green tea".
    const QString query = text.trimmed().toLower();
    beginResetModel();
    _rows.clear();
    for (qsizetype i = 0; i < _products.size(); ++i) {
        const Product& p = _products[i];
        if (query.isEmpty() || p.name.toLower().contains(query) || p.productCode.toLower().contains(query) ||
            barcode_utils::barcodeMatchesAny(query, {p.barcode, p.productCode}))
            _rows.append(i);
    }
    endResetModel();
}

int StockCountEntryModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gives zero.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

int StockCountEntryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant StockCountEntryModel::data(const QModelIndex& index, int role) const {
    // productAt needs a row in range, and an index from before a narrower search can lie beyond
    // the end.
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    const Product& p = productAt(index.row());
    if (index.column() == product) {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        // No stock figure anywhere: the expected quantities stay hidden until review.
        QString line = QStringLiteral("SKU %1").arg(p.productCode);
        if (!p.barcode.isEmpty()) line += QStringLiteral(" · Barcode %1").arg(p.barcode);
        return QStringLiteral("%1\n%2").arg(p.name, line);
    }
    // Display and edit role give the same text, so an editor opens with what was typed before.
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const StockCountEntry entry = _entries.value(p.productCode);
    return index.column() == shopCount ? entry.shopText : entry.warehouseText;
}

bool StockCountEntryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() == product) return false;
    // This is a reference into the hash, so the assignment below changes the stored entry. The
    // text is kept as it comes, with no check here.
    StockCountEntry& entry = _entries[productAt(index.row()).productCode];
    (index.column() == shopCount ? entry.shopText : entry.warehouseText) = value.toString();
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags StockCountEntryModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Product cells are not editable, in line with setData refusing that column.
    if (index.column() == product) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant StockCountEntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case product: return QStringLiteral("Product");
    case shopCount: return QStringLiteral("Shop count");
    case warehouseCount: return QStringLiteral("Warehouse count");
    default: return {};
    }
}

StockCountDialog::StockCountDialog(StockCounts& counts, QList<Product> products, std::function<void()> scan,
                                   QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("New physical stock count")), _counts(counts) {
    setObjectName(QStringLiteral("stockCountDialog"));
    resize(720, 600);
    QVBoxLayout* layout = body();

    auto* scopeRow = new QHBoxLayout;
    auto* scopeLabel = new QLabel(QStringLiteral("Count location"));
    _scope = new QComboBox;
    _scope->setAccessibleName(scopeLabel->text());
    // Adding the first item already changes the current index. The handler is connected further
    // down, once the table it works on exists.
    for (StockCountScope s : kScopes) _scope->addItem(stock_counts::scopeLabel(s));
    scopeRow->addWidget(scopeLabel);
    scopeRow->addWidget(_scope, 1);
    layout->addLayout(scopeRow);

    auto* searchRow = new QHBoxLayout;
    _search = new QLineEdit;
    _search->setPlaceholderText(QStringLiteral("Search name, SKU, or scan barcode"));
    _search->setAccessibleName(_search->placeholderText());
    _search->setClearButtonEnabled(true);
    auto* scanButton = ui_kit::labelledButton(QStringLiteral("Scan"));
    scanButton->setToolTip(QStringLiteral("Ready for barcode scanner input"));
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(scanButton);
    layout->addLayout(searchRow);

    auto* note = new QLabel(QStringLiteral("Enter only the items you count. Expected quantities are hidden until review."));
    note->setWordWrap(true);
    layout->addWidget(note);

    _model = new StockCountEntryModel(std::move(products), this);
    _table = new ui_kit::KeyboardTable;
    _table->setAccessibleName(QStringLiteral("Products to count"));
    _table->setModel(_model);
    // A view does not take ownership of its delegate, so the table is made its parent.
    _table->setItemDelegate(new DigitsDelegate(_table));
    _table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    _table->setWordWrap(true);
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setDefaultSectionSize(44);
    _table->horizontalHeader()->setSectionResizeMode(StockCountEntryModel::product, QHeaderView::Stretch);
    _table->setColumnWidth(StockCountEntryModel::shopCount, 140);
    _table->setColumnWidth(StockCountEntryModel::warehouseCount, 140);
    layout->addWidget(_table, 1);
    _empty = new QLabel(QStringLiteral("No matching inventory item found."));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->hide();
    layout->addWidget(_empty);

    auto* cancel = addButton(QStringLiteral("Cancel"));
    auto* save = addButton(QStringLiteral("Save for review"), ButtonRole::primary);

    connect(_scope, &QComboBox::currentIndexChanged, this, [this] {
        showError({});
        applyScope();
    });
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        showError({});
        _model->setSearch(text);
        // The message and the table take turns, so an empty table is never shown after a search.
        _empty->setVisible(_model->rowCount() == 0);
        _table->setVisible(_model->rowCount() > 0);
    });
    connect(scanButton, &QPushButton::clicked, this, [scan = std::move(scan)] {
        // An empty function is accepted; the button then does nothing.
        if (scan) scan();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        // A cell still being edited counts as typed: moving the current
        // index away commits its editor.
        _table->setCurrentIndex(QModelIndex());
        // Comes after the commit above, so an owner that reads the entries in its handler gets the
        // last text as well.
        emit saveRequested();
    });
    // Sets the columns for the initial scope, since the handler above runs only on a change.
    applyScope();
}

// No selection is index -1, which is raised to 0 and gives the shop scope.
StockCountScope StockCountDialog::scope() const { return kScopes[std::max(0, _scope->currentIndex())]; }

// Hiding a column leaves its texts in the model, so they are back when the scope changes again.
void StockCountDialog::applyScope() {
    _table->setColumnHidden(StockCountEntryModel::shopCount, !stock_counts::includesShop(scope()));
    _table->setColumnHidden(StockCountEntryModel::warehouseCount, !stock_counts::includesWarehouse(scope()));
}

void StockCountDialog::showError(const QString& text) {
    setError(text);
}

// Can run several times for one dialog: each press of the save button asks for it again until a
// count comes out.
void StockCountDialog::saveForReview(const QList<Product>& current) {
    // The products the dialog opened with, as they are now: the expected
    // quantities are those at saving time; a product gone since takes no part.
    QHash<QString, const Product*> byCode;
    byCode.reserve(current.size());
    // The map points into current, which lives until the end of this call. If a code occurs twice,
    // the last product wins.
    for (const Product& p : current) byCode.insert(p.productCode, &p);
    QList<Product> counted;
    counted.reserve(_model->products().size());
    // Walks the model's products to keep their order. A product that is only in current was never
    // offered for counting and is not added.
    for (const Product& p : _model->products())
        if (const Product* now = byCode.value(p.productCode)) counted.append(*now);
    const StockCountDraft draft = _counts.buildCount(scope(), counted, _model->entries());
    // An empty error clears the message of an earlier attempt.
    showError(draft.error);
    if (!draft.count) return;
    // Stored before accept(), because the owner may read count() as soon as the dialog finishes.
    _count = draft.count;
    accept();
}

}  // namespace quorvel_app::inventory::ui
