#include "app/state/workspaces_state.h"

#include "platform/runtime/async.h"
#include "platform/runtime/off_thread.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <optional>

namespace quorvel_app {

namespace {

// The kinds whose records are kept by record; an edit naming any other kind
// writes the rest.
constexpr RecordKinds kByRecordKinds = RecordKind::products | RecordKind::stock | RecordKind::sales |
                                       RecordKind::auditLog | RecordKind::customers | RecordKind::expenses;

// Folds the marks one edit made on a list into those from before it. A list
// the edit may have changed without noting it (its kinds name it and the edit
// noted nothing at all, or it moved or changed size), or whose change of size
// its notes do not account for, is marked whole. An edit that notes anything
// notes every record it changed in place (checked where edits are checked,
// below). Returns the edit's own changes of the list, for its records' marks.
template <typename T>
ListChanges foldEditMarks(ListChanges& kept, const ListChanges& noted, const QList<T>& list, const void* dataBefore,
                          qsizetype sizeBefore, bool named, bool notedAnything, bool replacedMarks) {
    const bool touched = (named && !notedAnything) || !noted.isEmpty() || list.constData() != dataBefore ||
                         list.size() != sizeBefore;
    if (!touched) return {};
    ListChanges edit = noted;
    if (replacedMarks || noted.isEmpty() || list.size() - sizeBefore != noted.sizeChange()) edit.noteWhole();
    kept.merge(edit, sizeBefore);
    return edit;
}

// Whether each edit is checked against the rule the marks rest on: on in
// debug builds and where QUORVEL_CHECK_EDITS is 1 (the tests set it).
bool checksEdits() {
#ifndef QT_NO_DEBUG
    return true;
#else
    return qEnvironmentVariableIntValue("QUORVEL_CHECK_EDITS") == 1;
#endif
}

QString described(const Product& product) {
    return QStringLiteral("product \"%1\" (%2)").arg(product.productCode, product.name);
}
QString described(const SaleRecord& sale) { return QStringLiteral("sale \"%1\"").arg(sale.saleId); }
QString described(const InventoryAuditEntry& entry) {
    return QStringLiteral("audit entry of \"%1\" at %2").arg(entry.productCode).arg(entry.timestamp.microsecondsSinceEpoch());
}
QString described(const Customer& customer) { return QStringLiteral("customer \"%1\"").arg(customer.id); }
QString described(const ExpenseRecord& expense) { return QStringLiteral("expense \"%1\"").arg(expense.id); }
QString described(const OwnerWithdrawalRecord& withdrawal) {
    return QStringLiteral("owner withdrawal \"%1\"").arg(withdrawal.id);
}

// One list of a business through one edit: where it lay and how long it was,
// and, where edits are checked, a copy of its records made record by record,
// so that holding it moves nothing (the list must behave as without the check).
template <typename T>
class ListThroughEdit {
public:
    ListThroughEdit(const QList<T>& list, bool checked) : _data(list.constData()), _size(list.size()) {
        if (checked) _before.emplace(list.cbegin(), list.cend());
    }

    ListChanges fold(ListChanges& kept, const ListChanges& noted, const QList<T>& list, bool named,
                     bool notedAnything, bool replacedMarks) const {
        return foldEditMarks(kept, noted, list, _data, _size, named, notedAnything, replacedMarks);
    }

    // Stops the program when the edit changed a record that `edit`, its
    // changes of the list as the save will take them, leaves out: the change
    // would reach neither the local journal nor the cloud save.
    void check(const QList<T>& list, const ListChanges& edit, const QString& businessId, const char* name) const {
        if (!_before || edit.whole) return;
        const QList<T>& before = *_before;
        for (qsizetype position = 0; position < before.size(); ++position) {
            if (edit.replaced.contains(position) ||
                std::binary_search(edit.removed.cbegin(), edit.removed.cend(), position))
                continue;
            const qsizetype now = edit.currentIndex(position);
            if (now >= 0 && now < list.size() && list.at(now) == before.at(position)) continue;
            const QString text =
                QStringLiteral("An edit of business \"%1\" changed %2 at %3 of %4 without noting it")
                    .arg(businessId, described(before.at(position)))
                    .arg(position)
                    .arg(QLatin1String(name));
            qFatal("%s", qPrintable(text));
        }
    }

private:
    const void* _data;
    qsizetype _size;
    std::optional<QList<T>> _before;
};

// Gives the list a fresh mark when an edit touched it, and each record the
// edit changed one: every record of a list changed whole, else the ones it
// added (anywhere) and replaced.
template <typename T>
void markChanged(QList<T>& list, ChangeMark& listMark, const ListChanges& edit, quint64& nextMark) {
    if (edit.isEmpty()) return;
    listMark.value = nextMark++;
    if (edit.whole) {
        for (T& record : list) record.changeMark.value = nextMark++;
        return;
    }
    for (qsizetype i = 0; i < edit.front; ++i) list[i].changeMark.value = nextMark++;
    for (qsizetype i = list.size() - edit.back; i < list.size(); ++i) list[i].changeMark.value = nextMark++;
    for (const qsizetype position : edit.replaced) list[edit.currentIndex(position)].changeMark.value = nextMark++;
    for (const qsizetype index : edit.insertedIndices()) list[index].changeMark.value = nextMark++;
}

}  // namespace

// The marks start at a random point, so that two sets of businesses (a
// logout and a new sign-in, two windows) never hand out the same marks.
WorkspacesState::WorkspacesState(QObject* parent)
    : QObject(parent), _nextMark((QRandomGenerator::system()->generate64() >> 1) | 1), _checkEdits(checksEdits()) {}

const BusinessWorkspace* WorkspacesState::activeBusiness() const {
    if (_businesses.isEmpty()) return nullptr;
    const BusinessWorkspace* active = businessById(_activeBusinessId);
    return active ? active : &_businesses.first();
}

const BusinessWorkspace* WorkspacesState::businessById(const QString& businessId) const {
    const qsizetype index = indexOf(businessId);
    return index < 0 ? nullptr : &_businesses.at(index);
}

qsizetype WorkspacesState::indexOf(const QString& businessId) const { return _indexById.value(businessId, -1); }

void WorkspacesState::setBusinesses(QList<BusinessWorkspace> businesses) {
    const QString previousActive = activeBusiness() ? activeBusiness()->id : QString();
    _businesses = std::move(businesses);
    // Workspaces loaded or replaced whole are saved whole, and their records
    // are all new to the cloud save.
    ListChanges whole;
    whole.noteWhole();
    for (BusinessWorkspace& business : _businesses) {
        business.changes().noteAllWhole();
        markChanged(business.products, business.productsMark, whole, _nextMark);
        markChanged(business.recentSales, business.salesMark, whole, _nextMark);
    }
    reindex();
    if (indexOf(_activeBusinessId) < 0) {
        _activeBusinessId = _businesses.isEmpty() ? QString() : _businesses.first().id;
    }
    emit businessesReplaced();
    if (_activeBusinessId != previousActive) emit activeBusinessChanged(_activeBusinessId);
    indexActiveAhead();
}

void WorkspacesState::indexActiveAhead() {
    // A short list is indexed at its first lookup in no time.
    constexpr qsizetype kAheadFrom = 1000;
    const BusinessWorkspace* active = activeBusiness();
    if (!active) return;
    const bool sales = active->recentSales.size() >= kAheadFrom;
    const bool products = active->products.size() >= kAheadFrom && !active->productKeys.isBuiltFor(active->products);
    if (!sales && !products) return;
    rt::startDetached(indexAhead(active->id, sales ? active->recentSales : QList<SaleRecord>(),
                                 products ? active->products : QList<Product>()),
                      QStringLiteral("index the business ahead"));
}

QCoro::Task<> WorkspacesState::indexAhead(QString businessId, QList<SaleRecord> sales, QList<Product> products) {
    QPointer<WorkspacesState> self(this);
    // The worker's copies share the lists' storage, which is how the indexes
    // know they were built from the lists the business still holds; the
    // products' mark tells that no edit changed the catalogue in place since.
    const quint64 productsMark = [&] {
        const BusinessWorkspace* business = businessById(businessId);
        return business ? business->productsMark.value : 0;
    }();
    struct Built {
        BusinessIndex sales;
        ProductKeyIndex products;
    };
    auto building = rt::offThread([sales = std::move(sales), products = std::move(products)] {
        auto built = std::make_shared<Built>();
        if (!sales.isEmpty()) built->sales.indexSales(sales);
        if (!products.isEmpty()) built->products.build(products);
        return built;
    });
    const std::shared_ptr<Built> built = co_await std::move(building);
    if (!self) co_return;
    if (const BusinessWorkspace* business = businessById(businessId)) {
        business->adoptSalesIndex(built->sales);
        if (business->productsMark.value == productsMark) business->productKeys.adopt(built->products, business->products);
    }
}

void WorkspacesState::setActiveBusinessId(const QString& businessId) {
    if (indexOf(businessId) < 0 || businessId == _activeBusinessId) return;
    _activeBusinessId = businessId;
    emit activeBusinessChanged(_activeBusinessId);
    indexActiveAhead();
}


ListChanges WorkspacesState::applyEdit(BusinessWorkspace& business, RecordKinds kinds,
                                       const std::function<bool(BusinessWorkspace&)>& change, bool& changed) {
    // The edit notes into fresh marks, folded into the kept ones afterwards.
    RecordChanges fresh;
    fresh.edit = ++_editSerial;
    RecordChanges kept = std::exchange(business.unsavedChanges, std::move(fresh));
    const QString businessId = business.id;
    const ListThroughEdit<Product> products(business.products, _checkEdits);
    const ListThroughEdit<SaleRecord> sales(business.recentSales, _checkEdits);
    const ListThroughEdit<InventoryAuditEntry> audit(business.auditLog, _checkEdits);
    const ListThroughEdit<Customer> customers(business.customers, _checkEdits);
    const ListThroughEdit<ExpenseRecord> expenses(business.expenses(), _checkEdits);
    const ListThroughEdit<OwnerWithdrawalRecord> withdrawals(business.ownerWithdrawals(), _checkEdits);
    const QStringList categories = business.customCategories;
    business.productKeys.beginEdit(business.products, business.unsavedChanges.products);
    try {
        changed = change(business);
    } catch (...) {
        business.productKeys.clear();
        throw;
    }
    const RecordKinds named = changed ? kinds : RecordKinds();
    const RecordChanges noted = std::exchange(business.unsavedChanges, {});
    const bool replacedMarks = noted.edit != _editSerial;
    const bool notedAnything = !noted.isEmpty() && !replacedMarks;
    const auto fold = [&](const auto& list, ListChanges& keptList, const ListChanges& notedList, const auto& now,
                          RecordKinds listKinds) {
        return list.fold(keptList, notedList, now, (named & listKinds) != 0, notedAnything, replacedMarks);
    };
    const ListChanges productEdit = fold(products, kept.products, noted.products, business.products,
                                         RecordKind::products | RecordKind::stock);
    const ListChanges saleEdit = fold(sales, kept.sales, noted.sales, business.recentSales, RecordKind::sales);
    const ListChanges auditEdit = fold(audit, kept.auditLog, noted.auditLog, business.auditLog, RecordKind::auditLog);
    const ListChanges customerEdit =
        fold(customers, kept.customers, noted.customers, business.customers, RecordKind::customers);
    const ListChanges expenseEdit =
        fold(expenses, kept.expenses, noted.expenses, business.expenses(), RecordKind::expenses);
    const ListChanges withdrawalEdit = fold(withdrawals, kept.ownerWithdrawals, noted.ownerWithdrawals,
                                            business.ownerWithdrawals(), RecordKind::expenses);
    products.check(business.products, productEdit, businessId, "products");
    sales.check(business.recentSales, saleEdit, businessId, "recentSales");
    audit.check(business.auditLog, auditEdit, businessId, "auditLog");
    customers.check(business.customers, customerEdit, businessId, "customers");
    expenses.check(business.expenses(), expenseEdit, businessId, "expenses");
    withdrawals.check(business.ownerWithdrawals(), withdrawalEdit, businessId, "ownerWithdrawals");
    markChanged(business.products, business.productsMark, productEdit, _nextMark);
    markChanged(business.recentSales, business.salesMark, saleEdit, _nextMark);
    // After the marks, which write into the records (a list still shared would move).
    business.productKeys.follow(business.products, productEdit);
    // The catalogue's categories sit beside the long lists: an edit of the
    // catalogue that noted its records rewrites them only when they changed.
    const bool catalogueRest =
        (named & RecordKind::products) != 0 && (!notedAnything || business.customCategories != categories);
    if ((named & ~kByRecordKinds) != 0 || catalogueRest || noted.rest || replacedMarks) kept.rest = true;
    business.unsavedChanges = std::move(kept);
    return productEdit;
}

bool WorkspacesState::edit(const QString& businessId, RecordKinds kinds,
                           const std::function<void(BusinessWorkspace&)>& change) {
    const qsizetype index = indexOf(businessId);
    if (index < 0) return false;
    bool changed = false;
    ListChanges products = applyEdit(_businesses[index], kinds, [&change](BusinessWorkspace& business) {
        change(business);
        return true;
    }, changed);
    if (_businesses.at(index).id != businessId) reindex();  // a change of id keeps the lookup true
    emit businessChanged(BusinessChange{_businesses.at(index).id, kinds, std::move(products)});
    return true;
}

bool WorkspacesState::editIfChanged(const QString& businessId, RecordKinds kinds,
                                    const std::function<bool(BusinessWorkspace&)>& change) {
    const qsizetype index = indexOf(businessId);
    if (index < 0) return false;
    bool changed = false;
    ListChanges products = applyEdit(_businesses[index], kinds, change, changed);
    if (!changed) return false;
    if (_businesses.at(index).id != businessId) reindex();
    emit businessChanged(BusinessChange{_businesses.at(index).id, kinds, std::move(products)});
    return true;
}

bool WorkspacesState::editActive(RecordKinds kinds, const std::function<void(BusinessWorkspace&)>& change) {
    const BusinessWorkspace* active = activeBusiness();
    return active && edit(active->id, kinds, change);
}

void WorkspacesState::watchActive(QObject* receiver, RecordKinds kinds, std::function<void()> refresh) const {
    connect(this, &WorkspacesState::businessChanged, receiver, [this, kinds, refresh](const BusinessChange& change) {
        const BusinessWorkspace* active = activeBusiness();
        if (change.touches(kinds) && active && active->id == change.businessId) refresh();
    });
    connect(this, &WorkspacesState::activeBusinessChanged, receiver, [refresh] { refresh(); });
    connect(this, &WorkspacesState::businessesReplaced, receiver, [refresh] { refresh(); });
}

void WorkspacesState::reindex() {
    _indexById.clear();
    _indexById.reserve(_businesses.size());
    for (qsizetype i = 0; i < _businesses.size(); ++i) _indexById.insert(_businesses.at(i).id, i);
}

}  // namespace quorvel_app
