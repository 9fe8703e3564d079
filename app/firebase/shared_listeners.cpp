#include "app/firebase/shared_listeners.h"

#include "app/firebase/snapshot_merges.h"
#include "app/model/business_time.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_cache_save.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/off_thread.h"

#include <algorithm>

namespace quorvel_app::firebase {

SharedListeners::SharedListeners(SyncContext context, ChildChangeSync& children, const SpaRowsMerger* spaRows,
                                 QObject* parent)
    : QObject(parent), _c(std::move(context)), _children(children), _spaRows(spaRows) {}

void SharedListeners::cancelAll() {
    _reconnect.reset();
    _sales.cancel();
    _products.cancel();
    _movements.cancel();
    _spa.cancel();
    _summary.cancel();
    _dateId.reset();
    _stockHeardAt.clear();
}

void SharedListeners::forgetSaleIdentities() {
    _olderLoaded.clear();
    _c.status.setSharedSaleIdentities({});
}

void SharedListeners::stop() {
    ++_generation;
    cancelAll();
}

void SharedListeners::start() {
    const quint64 generation = ++_generation;
    cancelAll();
    _c.status.setSharedSaleIdentities({});
    // No ?: with a class temporary in a coroutine: this compiler destroys it twice.
    std::shared_ptr<FirestoreBusinessRepository> repository;
    if (_c.repository) repository = _c.repository();
    const BusinessWorkspace* business = _c.workspaces.activeBusiness();
    if (!repository || !business || !_c.canUseCloud() || !_c.session.signedInUserId()) return;
    const QString businessId = business->id;
    const QString zone = business->timeZone;
    const rt::DateTime now = _c.clock.nowUtc();
    _dateId = business_time::businessDateId(now, zone);

    const rt::LifetimeToken alive = _lifetime.token();
    auto onError = [this, alive, generation](const char* label) {
        return [this, alive, generation, label](const rt::CloudException& error) {
            if (alive) handleError(QString::fromLatin1(label), generation, error.message());
        };
    };
    _sales = repository->watchLatestSales(businessId).listen(
        [this, alive, businessId, generation](const rt::List& rows) {
            if (alive) applySalesSnapshot(businessId, generation, rows);
        },
        onError("sales"));
    _products = repository->watchProducts(businessId).listen(
        [this, alive, businessId, generation](const ProductRows& snapshot) {
            if (alive) applyProductsSnapshot(businessId, generation, snapshot);
        },
        onError("products"));
    _summary = repository->watchDailySummary(businessId, now, zone)
                   .listen(
                       [this, alive, businessId, generation](const std::optional<rt::Map>& summary) {
                           if (alive) applySummarySnapshot(businessId, generation, summary);
                       },
                       onError("daily summary"));
    _movements = repository->watchLatestInventoryMovements(businessId).listen(
        [this, alive, businessId, generation](const rt::List& rows) {
            if (alive) applyMovementSnapshot(businessId, generation, rows);
        },
        onError("inventory"));
    if (_c.isSpaBusiness && _c.isSpaBusiness()) {
        _spa = repository->watchLatestSpaAppointments(businessId).listen(
            [this, alive, businessId, generation](const rt::List& rows) {
                if (alive) applySpaSnapshot(businessId, generation, rows);
            },
            onError("spa appointments"));
    }
}

bool SharedListeners::current(const QString& businessId, quint64 generation) const {
    return generation == _generation && businessId == _c.workspaces.activeBusinessId();
}

void SharedListeners::markHealthy() {
    if (_c.status.cloudSyncIssue() == kInterrupted) _c.status.setCloudSyncIssue(std::nullopt, false);
}

void SharedListeners::handleError(const QString& label, quint64 generation, const QString& error) {
    if (generation != _generation) return;
    rt::logDebug(QStringLiteral("Shared %1 listener failed: %2").arg(label, error));
    // Never in place of an issue about changes still waiting.
    if (!(_c.status.cloudSyncIssue() && _c.status.cloudSyncIssueHasPendingChanges()))
        _c.status.setCloudSyncIssue(kInterrupted, false);
    const rt::LifetimeToken alive = _lifetime.token();
    _reconnect = _c.clock.schedule(kReconnectDelay, [this, alive, generation] {
        if (!alive || generation != _generation || _c.status.isOffline()) return;
        start();
    });
}

QSet<QString> SharedListeners::protectedProductCodes() const {
    const BusinessWorkspace* business = _c.workspaces.activeBusiness();
    if (!business) return {};
    QSet<QString> codes = _c.status.pendingInventoryProductCodes(business->id);
    // A sale kept for review after damage has not reached the cloud: its stock stays.
    QSet<QString> refused = _c.status.needsReviewSaleIds();
    refused.subtract(_c.status.keptForReviewSaleIds());
    QSet<QString> onTheirWay = _c.status.unconfirmedSaleIds();
    onTheirWay.subtract(refused);
    codes.unite(snapshot_merges::productCodesOfSales(business->recentSales, onTheirWay));
    return codes;
}

bool SharedListeners::takeProductStock(const QString& businessId, const ProductRows& documents,
                                       const QSet<QString>& goneCodes) {
    const BusinessWorkspace* business = _c.workspaces.businessById(businessId);
    if (!business || businessId != _c.workspaces.activeBusinessId()) return false;
    const QSet<QString> protectedCodes = protectedProductCodes();
    // Where each document's product lies, found before the edit.
    QList<std::pair<qsizetype, Product>> taken;
    QList<std::pair<QString, rt::Timestamp>> heard;
    for (qsizetype i = 0; i < documents.rows.size(); ++i) {
        const rt::Map* row = documents.rows[i].ifMap();
        const QString* code = row ? row->value(QStringLiteral("productCode")).ifText() : nullptr;
        if (!code) continue;
        const QString key = code->trimmed().toLower();
        const std::optional<rt::Timestamp> changed = i < documents.changedAt.size() ? documents.changedAt[i] : std::nullopt;
        const auto known = _stockHeardAt.constFind(key);
        // The same change heard from a snapshot while this device's own work
        // kept its stock is taken now: the work has been answered.
        if (key.isEmpty() || protectedCodes.contains(key) ||
            (changed && known != _stockHeardAt.cend() && *changed < *known))
            continue;
        const qsizetype index = business->indexOfProductWithCode(*code);
        if (index < 0) continue;
        Product cloud;
        try {
            cloud = Product::fromMap(*row, business->accentValue);
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("read a product document"), error);
            continue;
        }
        Product next = business->products.at(index);
        next.stockQuantity = cloud.stockQuantity;
        next.warehouseQuantity = cloud.warehouseQuantity;
        next.purchasePrice = cloud.purchasePrice;
        next.costLayers = std::move(cloud.costLayers);
        if (changed) heard.append({key, *changed});
        if (next != business->products.at(index)) taken.append({index, std::move(next)});
    }
    for (const auto& [key, changed] : heard) _stockHeardAt.insert(key, changed);
    QList<qsizetype> gone;
    const QString products = QStringLiteral("products");
    for (const QString& code : goneCodes) {
        if (protectedCodes.contains(code)) continue;
        const qsizetype index = business->indexOfProductWithCode(code);
        if (index < 0) continue;
        const QString childId = firestore_business_repository::normalizedBusinessChildId(
            products, business->products.at(index).toMap(), 0);
        if (_children.productMutationsInFlight().contains(childId) ||
            _c.childOutbox.counts().unconfirmedIds.contains(businessId + u'/' + products + u'/' + childId))
            continue;
        gone.append(index);
    }
    if (taken.isEmpty() && gone.isEmpty()) return false;
    std::sort(gone.begin(), gone.end());
    RecordKinds kinds = RecordKind::stock;
    if (!gone.isEmpty()) kinds |= RecordKind::products;
    return _c.workspaces.editIfChanged(businessId, kinds, [&](BusinessWorkspace& b) {
        for (auto& [index, product] : taken) record_changes::replace(b.products, b.changes().products, index, std::move(product));
        // From the last, so that each earlier index still stands where it stood.
        for (auto it = gone.crbegin(); it != gone.crend(); ++it) {
            b.changes().products.noteRemoved(*it, b.products.size());
            b.products.removeAt(*it);
        }
        return true;
    });
}

void SharedListeners::applySalesSnapshot(const QString& businessId, quint64 generation, const rt::List& rows) {
    if (!current(businessId, generation)) return;
    markHealthy();
    rt::startDetached(mergeSales(businessId, generation, ++_salesSerial, rows),
                      QStringLiteral("merge the shared sales snapshot"));
}

QCoro::Task<> SharedListeners::mergeSales(QString businessId, quint64 generation, quint64 serial, rt::List rows) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto queuedChildrenRead = _c.childOutbox.entries();
    const QList<offline::PendingBusinessChildMutation> queued = co_await std::move(queuedChildrenRead);
    if (!alive || serial != _salesSerial || !current(businessId, generation)) co_return;
    const BusinessWorkspace* business = _c.workspaces.businessById(businessId);
    if (!business) co_return;
    snapshot_merges::SalesMerge merged = snapshot_merges::mergeSales(
        rows, business->recentSales, {_c.status.unconfirmedSaleIds(), _olderLoaded}, queued, businessId);
    _c.status.setSharedSaleIdentities(std::move(merged.cloudIdentities));
    // Only the sales that differ are noted (and saved); a merge that
    // changed nothing is no edit.
    _c.workspaces.editIfChanged(businessId, RecordKind::sales, [&](BusinessWorkspace& b) {
        QList<SaleRecord> before = std::exchange(b.recentSales, std::move(merged.sales));
        if (record_changes::noteDifferences(b.changes().sales, before, b.recentSales)) return true;
        b.recentSales = std::move(before);  // the same records: they keep their storage
        return false;
    });
}

void SharedListeners::applyProductsSnapshot(const QString& businessId, quint64 generation,
                                            const ProductRows& snapshot) {
    const quint64 serial = ++_productsSerial;
    if (!current(businessId, generation)) return;
    rt::startDetached(mergeProducts(businessId, generation, serial, snapshot),
                      QStringLiteral("merge the shared product snapshot"));
}

namespace {

// The products of a business as a merge found them: any edit of the list
// since gives it another mark, storage or length.
struct ProductsSeen {
    quint64 mark = 0;
    const Product* data = nullptr;
    qsizetype size = 0;

    static ProductsSeen of(const BusinessWorkspace& business) {
        return {business.productsMark.value, business.products.constData(), business.products.size()};
    }
    bool stillIn(const BusinessWorkspace& business) const {
        const ProductsSeen now = of(business);
        return now.mark == mark && now.data == data && now.size == size;
    }
};

// The products a snapshot merge puts in the business's place in one edit:
// the list, how it differs from the one merged with, and, where the edit
// path cannot follow that by record (a list changed whole, products added
// among the others), the key index of the new list.
struct MergedProducts {
    QList<Product> products;
    ListChanges found;
    std::unique_ptr<ProductKeyIndex> keys;
    QList<Product> local;  // the list merged with, to be let go
};

// On a worker: every product of a large shop is read, sorted, compared and,
// where needed, indexed here.
MergedProducts mergedProducts(snapshot_merges::ProductsMergeInput& input) {
    MergedProducts out;
    // A copy of its own at once: while the worker shares the business's list,
    // an edit of it would copy every product on the UI thread.
    out.local = QList<Product>(input.local.cbegin(), input.local.cend());
    input.local = out.local;
    out.products = snapshot_merges::mergeProducts(input);
    input.local = {};
    out.found = record_changes::alignByKey(out.local, out.products, [](const Product& product) {
        return product.productCode;
    });
    if (out.found.whole || !out.found.inserted.isEmpty()) {
        out.keys = std::make_unique<ProductKeyIndex>();
        out.keys->build(out.products);
    }
    return out;
}

}  // namespace

QCoro::Task<> SharedListeners::mergeProducts(QString businessId, quint64 generation, quint64 serial,
                                             ProductRows snapshot) {
    const rt::List& rows = snapshot.rows;
    const rt::LifetimeToken alive = _lifetime.token();
    const auto stillCurrent = [&] {
        return alive && serial == _productsSerial && current(businessId, generation) &&
               _c.workspaces.businessById(businessId);
    };
    std::shared_ptr<FirestoreBusinessRepository> hashedFor;
    if (_c.repository) hashedFor = _c.repository();
    FirestoreBusinessRepository::ProductSnapshotHashes hashing;
    if (hashedFor) hashing = hashedFor->productSnapshotHashing(businessId);
    snapshot_merges::StockHeardAt heardBefore = _stockHeardAt;
    snapshot_merges::StockHeardAt heardAfter;
    FirestoreBusinessRepository::ProductSnapshotHashes replaced;
    MergedProducts merged;
    bool taken = false;
    // Merged on a worker from the business's products as they are; put in
    // whole once the list is still as it was merged with, so that every
    // state shown is the list before or after the merge and an edit made
    // meanwhile (a sale's stock) is merged again rather than undone. A merge
    // given up leaves the list as it was.
    for (bool first = true;; first = false) {
        auto inputRead = productsMergeInput(businessId, rows);
        std::optional<snapshot_merges::ProductsMergeInput> input = co_await std::move(inputRead);
        if (!input || !stillCurrent()) break;
        const ProductsSeen seen = ProductsSeen::of(*_c.workspaces.businessById(businessId));
        auto letGoBefore = rt::letGoOffThread(std::exchange(merged, {}));
        co_await std::move(letGoBefore);
        // The snapshot's hashes and times are worked out with the first merge only.
        FirestoreBusinessRepository::ProductSnapshotHashes hashWork;
        snapshot_merges::StockHeardAt heardWork;
        if (first) {
            hashWork = std::move(hashing);
            heardWork = heardBefore;
        }
        auto merging = rt::offThread([input = std::move(*input), hashing = std::move(hashWork), first,
                                      hash = first && hashedFor != nullptr, heardAt = std::move(heardWork),
                                      changedAt = snapshot.changedAt]() mutable {
            MergedProducts products = mergedProducts(input);
            if (hash) FirestoreBusinessRepository::hashProductSnapshot(hashing, input.rows);
            if (first) snapshot_merges::noteProductTimes(heardAt, input.rows, changedAt);
            return std::tuple{std::move(products), std::move(hashing), std::move(heardAt)};
        });
        auto [products, hashed, heard] = co_await std::move(merging);
        merged = std::move(products);
        if (!stillCurrent()) break;
        if (first) {
            heardAfter = std::move(heard);
            std::shared_ptr<FirestoreBusinessRepository> snapshotRepository;
            if (_c.repository) snapshotRepository = _c.repository();
            if (snapshotRepository == hashedFor && hashedFor)
                replaced = snapshotRepository->registerProductSnapshot(businessId, std::move(hashed));
            else if (snapshotRepository)  // another repository than the one hashed against
                snapshotRepository->registerProductSnapshot(businessId, rows);
        }
        // Edited since it was merged (a sale, say): merged again with the
        // list as it is now and what the queues protect now, or the cloud's
        // older stock would undo the edit.
        if (!seen.stillIn(*_c.workspaces.businessById(businessId))) continue;
        taken = true;
        if (merged.found.isEmpty()) break;
        QList<Product> before;
        _c.workspaces.edit(businessId, RecordKind::products | RecordKind::stock, [&](BusinessWorkspace& b) {
            before = std::exchange(b.products, std::exchange(merged.products, {}));
            if (merged.found.whole)
                b.changes().products.noteWhole();
            else
                b.changes().products.merge(merged.found, before.size());
            if (merged.keys) b.productKeys.takeAtEditEnd(*merged.keys);
        });
        merged.products = std::move(before);  // let go below
        break;
    }
    if (!alive) co_return;
    if (taken) {
        // Noted on the worker; again here only when a movement noted a time meanwhile.
        if (_stockHeardAt.isSharedWith(heardBefore))
            std::swap(_stockHeardAt, heardAfter);
        else
            snapshot_merges::noteProductTimes(_stockHeardAt, rows, snapshot.changedAt);
        emit productsReplaced();
        markHealthy();
    }
    // Every product of a large shop three times over (the rows, the list
    // merged with, the list before the edit) and its hashes before: let go,
    // also when a newer snapshot took over, and before the cache save below.
    auto letGo = rt::letGoOffThread(std::tuple{std::exchange(snapshot, {}), std::exchange(merged, {}),
                                               std::exchange(replaced, {}), std::exchange(heardAfter, {}),
                                               std::exchange(heardBefore, {})});
    co_await std::move(letGo);
    if (!alive || !taken) co_return;

    const std::optional<QString> userId = _c.session.signedInUserId();
    auto localSaveBusy = [this] {
        return _c.status.counters().hasPendingLocalPersist || (_c.isPersisting && _c.isPersisting());
    };
    if (!userId || localSaveBusy()) co_return;
    try {
        auto pendingFlagRead = _c.cache.pendingSync(*userId);
        const bool cachedPending = co_await std::move(pendingFlagRead);
        if (!alive || serial != _productsSerial || !current(businessId, generation) || localSaveBusy() ||
            _c.session.signedInUserId() != userId)
            co_return;
        // Encoded and written off this thread.
        auto cacheSave = saveWorkspacesToCache(_c.cache, _c.workspaces, *userId, cachedPending);
        co_await std::move(cacheSave);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("cache the shared product snapshot"), error);
    }
}

QCoro::Task<std::optional<snapshot_merges::ProductsMergeInput>> SharedListeners::productsMergeInput(
    QString businessId, const rt::List& rows) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto queuedChildrenRead = _c.childOutbox.entries();
    QList<offline::PendingBusinessChildMutation> queued = co_await std::move(queuedChildrenRead);
    if (!alive) co_return std::nullopt;
    const BusinessWorkspace* business = _c.workspaces.businessById(businessId);
    if (!business) co_return std::nullopt;
    snapshot_merges::ProductsMergeInput input;
    input.rows = rows;
    input.queued = std::move(queued);
    input.businessId = businessId;
    input.local = business->products;
    input.inFlight = _children.productMutationsInFlight();
    input.protectedCodes = protectedProductCodes();
    input.accent = business->accentValue;
    co_return input;
}

void SharedListeners::applySummarySnapshot(const QString& businessId, quint64 generation,
                                           const std::optional<rt::Map>& summary) {
    if (!current(businessId, generation)) return;
    _c.status.setDailySummary(businessId, summary);
}

void SharedListeners::applyMovementSnapshot(const QString& businessId, quint64 generation, const rt::List& rows) {
    if (!current(businessId, generation)) return;
    const QSet<QString> protectedCodes = protectedProductCodes();
    _c.workspaces.editIfChanged(businessId, RecordKind::stock, [&](BusinessWorkspace& business) {
        return snapshot_merges::applyInventoryMovements(business.products, rows, protectedCodes, _stockHeardAt,
                                                        &business.changes().products);
    });
}

void SharedListeners::applySpaSnapshot(const QString& businessId, quint64 generation, const rt::List& rows) {
    if (!current(businessId, generation) || !(_c.isSpaBusiness && _c.isSpaBusiness())) return;
    markHealthy();
    const BusinessWorkspace* business = _c.workspaces.businessById(businessId);
    if (!business || !_spaRows) return;
    SpaSnapshotMerge merged = _spaRows->mergeSpaRows(*business, rows, _c.clock.nowUtc());
    _c.workspaces.edit(businessId, RecordKind::spa,
                       [&](BusinessWorkspace& b) { b.spaAppointments = std::move(merged.appointments); });
    if (merged.newOnlineBookings > 0) emit onlineBookingsArrived(merged.newOnlineBookings);
}

}  // namespace quorvel_app::firebase
