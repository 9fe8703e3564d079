#include "app/shell/home/workspaces_state.h"

#include "platform/runtime/async.h"
#include "platform/runtime/off_thread.h"

#include <QPointer>
#include <QRandomGenerator>

#include <memory>

namespace stallwick_app {

namespace {

// The kinds whose records are kept by record; an edit naming any other kind
// writes the rest.
constexpr RecordKinds kByRecordKinds = RecordKind::products | RecordKind::stock | RecordKind::sales |
                                       RecordKind::auditLog | RecordKind::customers | RecordKind::expenses;

// Folds the marks one edit made on a list into those from before it. A list
// the edit may have changed without noting it (its kinds name it and the edit
// noted nothing at all, or it moved or changed size), or whose change of size
// its notes do not account for, is marked whole. An edit that notes anything
// notes every record it changed in place. Returns the edit's own changes of
// the list, for its records' marks.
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

// Gives the list a fresh mark when an edit touched it, and each record the
// edit changed one: every record of a list changed whole, else the ones it
// added and replaced.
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
}

}  // namespace

// The marks start at a random point, so that two sets of businesses (a
// logout and a new sign-in, two windows) never hand out the same marks.
WorkspacesState::WorkspacesState(QObject* parent)
    : QObject(parent), _nextMark((QRandomGenerator::system()->generate64() >> 1) | 1) {}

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
    const bool products = active->products.size() >= kAheadFrom;
    if (!sales && !products) return;
    rt::startDetached(indexAhead(active->id, sales ? active->recentSales : QList<SaleRecord>(),
                                 products ? active->products : QList<Product>()),
                      QStringLiteral("index the business ahead"));
}

QCoro::Task<> WorkspacesState::indexAhead(QString businessId, QList<SaleRecord> sales, QList<Product> products) {
    QPointer<WorkspacesState> self(this);
    // The worker's copies share the lists' storage, which is how the index
    // knows it was built from the lists the business still holds.
    auto building = rt::offThread([sales = std::move(sales), products = std::move(products)] {
        auto built = std::make_shared<BusinessIndex>();
        if (!sales.isEmpty()) built->indexSales(sales);
        if (!products.isEmpty()) built->indexProductCodes(products);
        return built;
    });
    const std::shared_ptr<BusinessIndex> built = co_await std::move(building);
    if (!self) co_return;
    if (const BusinessWorkspace* business = businessById(businessId)) {
        business->adoptSalesIndex(*built);
        business->adoptProductCodeIndex(*built);
    }
}

void WorkspacesState::setActiveBusinessId(const QString& businessId) {
    if (indexOf(businessId) < 0 || businessId == _activeBusinessId) return;
    _activeBusinessId = businessId;
    emit activeBusinessChanged(_activeBusinessId);
    indexActiveAhead();
}


void WorkspacesState::applyEdit(BusinessWorkspace& business, RecordKinds kinds,
                                const std::function<bool(BusinessWorkspace&)>& change, bool& changed) {
    // The edit notes into fresh marks, folded into the kept ones afterwards.
    RecordChanges fresh;
    fresh.edit = ++_editSerial;
    RecordChanges kept = std::exchange(business.unsavedChanges, std::move(fresh));
    const void* productsData = business.products.constData();
    const void* salesData = business.recentSales.constData();
    const void* auditData = business.auditLog.constData();
    const qsizetype products = business.products.size(), sales = business.recentSales.size(),
                    audit = business.auditLog.size();
    const void* customersData = business.customers.constData();
    const void* expensesData = business.expenses().constData();
    const void* withdrawalsData = business.ownerWithdrawals().constData();
    const qsizetype customers = business.customers.size(), expenses = business.expenses().size(),
                    withdrawals = business.ownerWithdrawals().size();
    const QStringList categories = business.customCategories;
    changed = change(business);
    const RecordKinds named = changed ? kinds : RecordKinds();
    const RecordChanges noted = std::exchange(business.unsavedChanges, {});
    const bool replacedMarks = noted.edit != _editSerial;
    const bool notedAnything = !noted.isEmpty() && !replacedMarks;
    const ListChanges productEdit =
        foldEditMarks(kept.products, noted.products, business.products, productsData, products,
                      (named & (RecordKind::products | RecordKind::stock)) != 0, notedAnything, replacedMarks);
    const ListChanges saleEdit = foldEditMarks(kept.sales, noted.sales, business.recentSales, salesData, sales,
                                               (named & RecordKind::sales) != 0, notedAnything, replacedMarks);
    markChanged(business.products, business.productsMark, productEdit, _nextMark);
    markChanged(business.recentSales, business.salesMark, saleEdit, _nextMark);
    foldEditMarks(kept.auditLog, noted.auditLog, business.auditLog, auditData, audit,
                  (named & RecordKind::auditLog) != 0, notedAnything, replacedMarks);
    foldEditMarks(kept.customers, noted.customers, business.customers, customersData, customers,
                  (named & RecordKind::customers) != 0, notedAnything, replacedMarks);
    foldEditMarks(kept.expenses, noted.expenses, business.expenses(), expensesData, expenses,
                  (named & RecordKind::expenses) != 0, notedAnything, replacedMarks);
    foldEditMarks(kept.ownerWithdrawals, noted.ownerWithdrawals, business.ownerWithdrawals(), withdrawalsData,
                  withdrawals, (named & RecordKind::expenses) != 0, notedAnything, replacedMarks);
    // The catalogue's categories sit beside the long lists: an edit of the
    // catalogue that noted its records rewrites them only when they changed.
    const bool catalogueRest =
        (named & RecordKind::products) != 0 && (!notedAnything || business.customCategories != categories);
    if ((named & ~kByRecordKinds) != 0 || catalogueRest || noted.rest || replacedMarks) kept.rest = true;
    business.unsavedChanges = std::move(kept);
}

bool WorkspacesState::edit(const QString& businessId, RecordKinds kinds,
                           const std::function<void(BusinessWorkspace&)>& change) {
    const qsizetype index = indexOf(businessId);
    if (index < 0) return false;
    bool changed = false;
    applyEdit(_businesses[index], kinds, [&change](BusinessWorkspace& business) {
        change(business);
        return true;
    }, changed);
    if (_businesses.at(index).id != businessId) reindex();  // a change of id keeps the lookup true
    emit businessChanged(BusinessChange{_businesses.at(index).id, kinds});
    return true;
}

bool WorkspacesState::editIfChanged(const QString& businessId, RecordKinds kinds,
                                    const std::function<bool(BusinessWorkspace&)>& change) {
    const qsizetype index = indexOf(businessId);
    if (index < 0) return false;
    bool changed = false;
    applyEdit(_businesses[index], kinds, change, changed);
    if (!changed) return false;
    if (_businesses.at(index).id != businessId) reindex();
    emit businessChanged(BusinessChange{_businesses.at(index).id, kinds});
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

}  // namespace stallwick_app
