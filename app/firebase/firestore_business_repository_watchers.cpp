// The repository's live watchers. They only read: no cache of the repository
// changes through them.

#include "app/firebase/firestore_business_repository.h"

#include "app/firebase/firestore_business_repository_internal.h"
#include "app/model/business_time.h"
#include "platform/runtime/async.h"
#include "platform/runtime/off_thread.h"

#include <utility>

namespace quorvel_app::firebase {

using cloud_client::DocumentReference;
using cloud_client::DocumentSnapshot;
using cloud_client::ErrorCallback;
using cloud_client::ListenOptions;
using cloud_client::Query;
using cloud_client::QuerySnapshot;
using namespace firestore_business_repository;
using namespace business_repository_internal;

// ---- subscription ----

WatchSubscription& WatchSubscription::operator=(WatchSubscription&& other) noexcept {
    // Without this check, assigning a subscription to itself would cancel the very watch it should
    // keep.
    if (this != &other) {
        // The watch held so far must be closed before its handles are overwritten; otherwise its
        // callbacks would still see an open flag.
        cancel();
        _live = std::move(other._live);
        _open = std::move(other._open);
    }
    return *this;
}

// Closes the shared flag before the listener, so a delivery that is already queued or suspended
// finds it false and drops its result. The flag pointer can be null, in which case only the
// listener is cancelled.
void WatchSubscription::cancel() {
    if (_open) *_open = false;
    _live.cancel();
}

bool WatchSubscription::isActive() const { return _open && *_open && _live.isActive(); }

namespace {

// WithoutSyncKeys strips _order and _syncUpdatedAt from the row. WithDocumentId adds the
// document's id under _documentId and leaves the other fields, sync keys included, as they are.
enum class RowForm { WithoutSyncKeys, WithDocumentId };

// Rows keep the order of the snapshot, and so the order of the query.
rt::List rowsOf(const QuerySnapshot& snapshot, RowForm form) {
    rt::List rows;
    rows.reserve(snapshot.size());
    for (const DocumentSnapshot& document : snapshot.documents()) {
        if (form == RowForm::WithDocumentId) {
            rows.append(withLeadingKey(QStringLiteral("_documentId"), document.id(), document.data()));
            continue;
        }
        rt::Map row = document.data();
        row.remove(kOrder);
        row.remove(kSyncUpdatedAt);
        rows.append(std::move(row));
    }
    return rows;
}

// A query watch that delivers rows, optionally skipping empty snapshots that
// come from the local cache (they say nothing about the cloud yet).
RepositoryWatch<rt::List> queryWatch(Query query, bool withMetadata, RowForm form) {
    // Nothing is listened to until this function runs. It holds its own copy of the query, so it
    // does not depend on the caller's objects.
    auto start = [query, withMetadata, form](RepositoryWatch<rt::List>::ValueCallback onValue,
                                             ErrorCallback onError) {
        // One flag per started watch, shared by both callbacks and the subscription, which clears
        // it on cancel.
        auto open = std::make_shared<bool>(true);
        auto deliver = [open, withMetadata, form, onValue = std::move(onValue)](const QuerySnapshot& snapshot) {
            if (!*open) return;
            // Skipped only when metadata changes are requested. In that case the server's
            // confirmation of an empty result arrives as a further snapshot, and the empty list is
            // delivered then; without them that confirmation could pass unseen.
            if (withMetadata && snapshot.metadata().isFromCache && snapshot.isEmpty()) return;
            onValue(rowsOf(snapshot, form));
        };
        auto fail = [open, onError = std::move(onError)](const rt::CloudException& error) {
            if (*open && onError) onError(error);
        };
        ListenOptions options;
        // With this on, a snapshot can also arrive when only its metadata changed, so onValue may
        // receive the same rows again.
        options.includeMetadataChanges = withMetadata;
        return WatchSubscription(query.listen(std::move(deliver), std::move(fail), options), open);
    };
    return RepositoryWatch<rt::List>(std::move(start));
}

// Lets the error callback receive one type whatever was thrown. A cloud error keeps its own code;
// everything else becomes "unknown". The pointer must not be null, which the caller ensures by
// checking it first.
rt::CloudException asCloudException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const rt::CloudException& cloud) {
        return cloud;
    } catch (const std::exception& other) {
        return rt::CloudException(QStringLiteral("unknown"), QString::fromUtf8(other.what()));
    } catch (...) {
        return rt::CloudException(QStringLiteral("unknown"), QStringLiteral("unknown error"));
    }
}

// The products watch turns each snapshot into its value before it takes the
// next one: an empty snapshot waits for the read of the core document.
struct ProductWatchState {
    // Runs the deliveries of one started watch one after another. Without it, a quick later
    // snapshot could overtake an earlier one still being read on a worker or waiting for the core
    // document.
    rt::SerialChain chain;
};

// A product snapshot's rows and the times its documents changed.
ProductRows productRowsOf(const std::vector<DocumentSnapshot>& documents) {
    // rows and changedAt are filled in step: entry i of both belongs to document i.
    ProductRows products;
    products.rows.reserve(qsizetype(documents.size()));
    products.changedAt.reserve(qsizetype(documents.size()));
    for (const DocumentSnapshot& document : documents) {
        rt::Map row = document.data();
        const rt::Timestamp* changed = row.value(kSyncUpdatedAt).ifTimestamp();
        // The time is copied out before the sync keys are removed from the row below. A document
        // without a cloud timestamp gets an empty entry, so the two lists stay aligned.
        products.changedAt.append(changed ? std::optional<rt::Timestamp>(*changed) : std::nullopt);
        row.remove(kOrder);
        row.remove(kSyncUpdatedAt);
        products.rows.append(std::move(row));
    }
    return products;
}

// One step of the chain. Everything is taken by value because the step may start long after the
// listener callback has returned and outlives it across its suspensions.
QCoro::Task<> deliverProducts(std::shared_ptr<bool> open, DocumentReference core, QuerySnapshot snapshot,
                              RepositoryWatch<ProductRows>::ValueCallback onValue, ErrorCallback onError) {
    // The watch may have been cancelled while this step waited its turn in the chain.
    if (!*open) co_return;
    if (!snapshot.isEmpty()) {
        // Every product of a large shop, on every change of one of them: read
        // (and the snapshot let go) on a worker. The chain keeps the order.
        auto reading = rt::offThread([snapshot = std::exchange(snapshot, {})]() mutable {
            ProductRows products = productRowsOf(snapshot.documents());
            snapshot = {};
            return products;
        });
        const ProductRows products = co_await std::move(reading);
        // Checked again because the watch can be cancelled while the worker reads.
        if (*open) onValue(products);
        co_return;
    }
    // The failure is kept rather than handled in the catch block, so that one check of the flag
    // after the read covers both outcomes.
    std::exception_ptr failure;
    DocumentSnapshot coreSnapshot;
    try {
        coreSnapshot = co_await core.get();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*open) co_return;
    // A failed read goes to onError and the step ends normally. The listener stays open, so a
    // later snapshot can still deliver products.
    if (failure) {
        if (onError) onError(asCloudException(failure));
        co_return;
    }
    // With no product documents, the rows come from the products list inside the core document, if
    // it has one. changedAt stays empty here, so readers must not assume it is as long as rows.
    onValue(ProductRows{
        normalizedProductsWithLegacyFallback(listOrNone(coreSnapshot.data().value(QStringLiteral("products"))), rt::List()),
        {}});
}

}  // namespace

// Follows only the newest page. Ordering by timestamp also filters: the cloud leaves out documents
// that lack the field.
RepositoryWatch<rt::List> FirestoreBusinessRepository::watchLatestSales(const QString& businessId) const {
    const Query query = _childCollection(businessId, QStringLiteral("sales"))
                            .orderBy(QStringLiteral("timestamp"), true)
                            .limit(kPageSize);
    return queryWatch(query, true, RowForm::WithoutSyncKeys);
}

// Metadata changes are off here, so an empty snapshot from the local cache is delivered as an
// empty list instead of being held back.
RepositoryWatch<rt::List> FirestoreBusinessRepository::watchLatestInventoryMovements(const QString& businessId) const {
    const Query query = _childCollection(businessId, QStringLiteral("inventoryMovements"))
                            .orderBy(QStringLiteral("createdAt"), true)
                            .limit(kPageSize);
    return queryWatch(query, false, RowForm::WithDocumentId);
}

// Ordered by start time, not by creation, so appointments furthest in the future come first and
// take up the page before past ones.
RepositoryWatch<rt::List> FirestoreBusinessRepository::watchLatestSpaAppointments(const QString& businessId) const {
    const Query query = _childCollection(businessId, QStringLiteral("spaAppointments"))
                            .orderBy(QStringLiteral("startsAt"), true)
                            .limit(kAppointmentPageSize);
    return queryWatch(query, true, RowForm::WithDocumentId);
}

RepositoryWatch<rt::List> FirestoreBusinessRepository::watchLatestRecords(const QString& businessId,
                                                                        const QString& field) const {
    const std::optional<PagedField> paging = pagedField(field);
    const std::optional<QString> collection = childCollection(field);
    // Throws from the call itself, not through the error callback. recentSales is refused although
    // it has a paging rule; sales are followed through watchLatestSales. An accepted field such as
    // expenses is ordered by createdAt and limited to kPageSize.
    if (!paging || !collection || field == QLatin1String("recentSales")) throw unknownCollection(field);
    const Query query =
        _childCollection(businessId, *collection).orderBy(paging->orderField, true).limit(paging->pageSize);
    return queryWatch(query, false, RowForm::WithoutSyncKeys);
}

// Unlike the other list watches this one has no order or limit, so each snapshot holds the whole
// products collection.
RepositoryWatch<ProductRows> FirestoreBusinessRepository::watchProducts(const QString& businessId) const {
    const DocumentReference core = _coreDocument(businessId);
    auto start = [core](RepositoryWatch<ProductRows>::ValueCallback onValue, ErrorCallback onError) {
        auto open = std::make_shared<bool>(true);
        auto state = std::make_shared<ProductWatchState>();
        auto deliver = [state, open, core, onValue, onError](const QuerySnapshot& snapshot) {
            if (!*open) return;
            // The step owns a copy of the snapshot because it may run after this callback has
            // returned. It is mutable so that the copy can be moved into the delivery, leaving the
            // waiting step with nothing large to hold.
            auto step = [open, core, shared = snapshot, onValue, onError]() mutable {
                return deliverProducts(open, core, std::exchange(shared, {}), onValue, onError);
            };
            // The listener callback cannot wait for the delivery, so the chain's task is started
            // on its own.
            rt::startDetached(state->chain.run(std::move(step)), QStringLiteral("deliver a product snapshot"));
        };
        auto fail = [open, onError](const rt::CloudException& error) {
            if (*open && onError) onError(error);
        };
        const Query products = core.collection(QStringLiteral("products"));
        return WatchSubscription(products.listen(std::move(deliver), std::move(fail)), open);
    };
    return RepositoryWatch<ProductRows>(std::move(start));
}

RepositoryWatch<std::optional<rt::Map>> FirestoreBusinessRepository::watchDailySummary(const QString& businessId,
                                                                                       const rt::DateTime& instant,
                                                                                       const QString& timeZone) const {
    // The day is fixed when the method is called: a watch left running past midnight keeps
    // following the same document, and the new day needs a new watch.
    const DocumentReference document = _childCollection(businessId, QStringLiteral("dailySummaries"))
                                           .document(business_time::businessDateId(instant, timeZone));
    auto start = [document](RepositoryWatch<std::optional<rt::Map>>::ValueCallback onValue, ErrorCallback onError) {
        auto open = std::make_shared<bool>(true);
        auto deliver = [open, onValue = std::move(onValue)](const DocumentSnapshot& snapshot) {
            if (!*open) return;
            // A document missing from the cache may still exist in the cloud, so nothing is
            // reported until the server answers.
            if (snapshot.metadata().isFromCache && !snapshot.exists()) return;
            // Here the absence is confirmed, or the document has no fields; both are delivered as
            // no summary.
            if (!snapshot.exists() || snapshot.data().isEmpty()) {
                onValue(std::nullopt);
                return;
            }
            onValue(withLeadingKey(QStringLiteral("id"), snapshot.id(), snapshot.data()));
        };
        auto fail = [open, onError = std::move(onError)](const rt::CloudException& error) {
            if (*open && onError) onError(error);
        };
        ListenOptions options;
        // Needed so that the server's confirmation of a missing document arrives even though the
        // content did not change from the skipped cache snapshot.
        options.includeMetadataChanges = true;
        return WatchSubscription(document.listen(std::move(deliver), std::move(fail), options), open);
    };
    return RepositoryWatch<std::optional<rt::Map>>(std::move(start));
}

}  // namespace quorvel_app::firebase
