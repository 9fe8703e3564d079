/*
 * Holds the current repository and database handle as a pair that is replaced together, and passes
 * registrations on to that repository. Both members are set before connectionChanged goes out, so
 * a handler that reads them finds the new pair.
 */
#include "app/firebase/cloud_connection.h"

#include "app/firebase/firestore_business_repository.h"

namespace quorvel_app::firebase {

CloudConnection::CloudConnection(std::function<bool()> cloudStarted, QObject* parent)
    : QObject(parent), _cloudStarted(std::move(cloudStarted)) {}

CloudConnection::~CloudConnection() = default;

// The signal goes out on every call, even when the same pair is set again or both are empty.
void CloudConnection::set(std::shared_ptr<FirestoreBusinessRepository> repository,
                          std::optional<cloud_client::Firestore> firestore) {
    _repository = std::move(repository);
    _firestore = std::move(firestore);
    emit connectionChanged();
}

// As with the other registrations below, without a repository the call does nothing and the caller
// gets no sign of it.
void CloudConnection::registerPendingCheckout(const rt::List& auditEntries, const QString& businessId,
                                              const rt::List& products, const rt::Map& sale) const {
    if (_repository) _repository->registerPendingCheckout(auditEntries, businessId, products, sale);
}

void CloudConnection::registerPendingInventoryProducts(const QString& businessId, const rt::List& products) const {
    if (_repository) _repository->registerPendingInventoryProducts(businessId, products);
}

void CloudConnection::registerPendingInventoryAuditEntries(const QString& businessId, const rt::List& entries) const {
    if (_repository) _repository->registerPendingInventoryAuditEntries(businessId, entries);
}

void CloudConnection::registerPendingInventoryDocument(const QString& businessId, const QString& field,
                                                       const rt::Map& record) const {
    if (_repository) _repository->registerPendingInventoryDocument(businessId, field, record);
}

}  // namespace quorvel_app::firebase
