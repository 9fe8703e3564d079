/*
 * Fetches older records into the active business and puts local sales the cloud lacks back into
 * the sale queue. Both coroutines can outlive this object, so they take a lifetime token before
 * their first wait and test it before touching members again. Paging merges its rows through the
 * workspace state's edit and marks the field as loading meanwhile. Recovery writes queue entries
 * only, then emits syncRequested so that a listener can start the sending.
 */
#include "app/firebase/older_pages.h"

#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/snapshot_merges.h"
#include "app/model/business_content_hash.h"
#include "app/model/business_time.h"
#include "app/offline/sale_outbox.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"

namespace quorvel_app::firebase {

using offline::LocalSaleSubmission;

// The set is held by reference, so it must outlive this object.
OlderPages::OlderPages(SyncContext context, QSet<QString>& olderLoaded, QObject* parent)
    : QObject(parent), _c(std::move(context)), _olderLoaded(olderLoaded) {}

bool OlderPages::hasMore(const QString& field) const {
    // No ?: with a class temporary in a coroutine: this compiler destroys it twice.
    std::shared_ptr<FirestoreBusinessRepository> repository;
    if (_c.repository) repository = _c.repository();
    const QString& businessId = _c.workspaces.activeBusinessId();
    return repository && !businessId.isEmpty() && repository->hasMoreHydratedItems(businessId, field);
}

QCoro::Task<> OlderPages::loadMoreCollection(QString field) {
    if (_loading.contains(field) || !hasMore(field)) co_return;
    // A true hasMore has already shown that the repository getter is set and returned a
    // repository, so neither is tested again.
    std::shared_ptr<FirestoreBusinessRepository> repository = _c.repository();
    const rt::LifetimeToken alive = _lifetime.token();
    // The page belongs to the business active now, whatever is active later.
    const QString businessId = _c.workspaces.activeBusinessId();
    // Nothing suspends between the check above and this insert, so two calls for one field cannot
    // both get through.
    _loading.insert(field);
    emit loadingChanged(field);
    std::exception_ptr failure;
    try {
        auto olderItemsLoad = repository->loadMoreHydratedItems(businessId, field);
        const rt::List rows = co_await std::move(olderItemsLoad);
        if (alive && !rows.isEmpty()) {
            _c.workspaces.edit(businessId, recordKindOfField(field), [&](BusinessWorkspace& business) {
                snapshot_merges::mergeOlderPage(business, field, rows, _olderLoaded);
            });
        }
    } catch (...) {
        // Held back until the field is unmarked and its signal sent; thrown straight out, it would
        // leave the field loading and block every later call for it. If this object is gone, the
        // failure is dropped.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _loading.remove(field);
    emit loadingChanged(field);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<int> OlderPages::recoverMissingLocalSales(QList<SaleRecord> cloud, QList<SaleRecord> local) {
    const std::optional<QString> userId = _c.session.signedInUserId();
    const BusinessWorkspace* business = _c.workspaces.activeBusiness();
    if (!userId || !business || !_c.canUseCloud() || _c.status.isOffline()) co_return 0;
    const rt::LifetimeToken alive = _lifetime.token();
    // Copied because the workspace state may change during the waits below, which could leave the
    // `business` pointer dangling.
    const QString businessId = business->id;
    const QString timeZone = business->timeZone;
    // Product code -> (child id, code) of the catalogue, first product of a code.
    QHash<QString, QString> productIds;
    for (qsizetype i = 0; i < business->products.size(); ++i) {
        const Product& product = business->products[i];
        if (!productIds.contains(product.productCode))
            productIds.insert(product.productCode, firestore_business_repository::normalizedBusinessChildId(
                                                       QStringLiteral("products"), product.toMap(), i));
    }

    QSet<QString> cloudIdentities;
    for (const SaleRecord& sale : cloud) cloudIdentities.insert(saleSharingIdentity(sale));
    QSet<QString> queuedIds;
    auto queueRead = _c.saleOutbox.load();
    const QList<LocalSaleSubmission> queued = co_await std::move(queueRead);
    for (const LocalSaleSubmission& entry : queued) queuedIds.insert(entry.saleId);
    if (!alive) co_return 0;

    int count = 0;
    for (const SaleRecord& sale : local) {
        const QString saleId = sale.saleId.trimmed();
        if (saleId.isEmpty() || !sale.receipt || cloudIdentities.contains(saleSharingIdentity(sale)) ||
            queuedIds.contains(saleId))
            continue;
        // Adds up the receipt lines per product and keeps the codes in first-seen order, which the
        // hash alone would not. Lines of A 2, B 1 and A 3 give the order A, B with quantities 5
        // and 1, hence deltas of -5 and -1. Lines with a blank code or no positive quantity are
        // ignored.
        QStringList order;
        QHash<QString, qint64> quantities;
        for (const ReceiptItem& item : sale.receipt->items) {
            const QString code = item.productCode.trimmed();
            if (code.isEmpty() || item.quantity <= 0) continue;
            if (!quantities.contains(code)) order.append(code);
            quantities[code] += item.quantity;
        }
        // all_of is true for an empty list, hence the separate test. One code missing from the
        // catalogue skips the whole sale, so no entry carries only part of its stock change.
        const bool complete = !order.isEmpty() && std::all_of(order.cbegin(), order.cend(), [&](const QString& code) {
            return productIds.contains(code);
        });
        if (!complete) continue;
        rt::List productChanges;
        for (const QString& code : order)
            productChanges.append(rt::Map{{QStringLiteral("productId"), productIds.value(code)},
                                          {QStringLiteral("productCode"), code},
                                          {QStringLiteral("quantityDelta"), rt::Value(qint64(-quantities.value(code)))}});
        rt::Map saleMap = sale.toMap();
        // Replaces any returns the sale holds: the entry describes the checkout alone, in line
        // with the deltas, which count the full receipt quantities.
        saleMap.insert(QStringLiteral("returns"), rt::List{});
        // The receipt's issue time, not the time of recovery, dates the entry throughout, so the
        // sale's summary date is the business day on which it was issued.
        const rt::DateTime issuedAt = sale.receipt->issuedAt;
        LocalSaleSubmission submission;
        submission.saleId = saleId;
        // The business owner's id, as a checkout records it; for a cashier not their own.
        submission.ownerId = _c.session.ownerId().value_or(*userId);
        submission.businessId = businessId;
        submission.payload = rt::Map{
            {QStringLiteral("cashierId"), *userId},
            {QStringLiteral("terminalId"), QStringLiteral("recovery-") + *userId},
            {QStringLiteral("occurredAt"), issuedAt},
            {QStringLiteral("offlineAtCheckout"), true},
            {QStringLiteral("summaryDate"), business_time::businessDateId(issuedAt, timeZone)},
            {QStringLiteral("sale"), std::move(saleMap)},
            {QStringLiteral("saleDocumentId"), saleId},
            {QStringLiteral("productChanges"), std::move(productChanges)},
        };
        submission.status = SaleSyncStatus::pending;
        submission.createdAt = issuedAt;
        auto saleQueueWrite = _c.saleOutbox.enqueue(std::move(submission));
        co_await std::move(saleQueueWrite);
        if (!alive) co_return count;
        // A later sale in `local` with the same trimmed id is then skipped instead of being queued
        // twice.
        queuedIds.insert(saleId);
        ++count;
    }
    // One signal after the loop covers the whole batch, and none is sent when nothing was queued.
    if (count > 0) emit syncRequested();
    co_return count;
}

}  // namespace quorvel_app::firebase
