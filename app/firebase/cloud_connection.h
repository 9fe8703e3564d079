#pragma once

// The signed-in owner's way to the cloud, shared by every feature: the
// business repository (null signed out or without a cloud), the database the
// queues submit to, the registrations that let the listeners know a write's
// echo, and the request for a retry cycle.

#include "platform/cloud_client/firestore.h"
#include "platform/runtime/value.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::firebase {

class FirestoreBusinessRepository;

class CloudConnection final : public QObject {
    Q_OBJECT
public:
    // `cloudStarted`: the cloud start succeeded and a started cloud app exists.
    explicit CloudConnection(std::function<bool()> cloudStarted, QObject* parent = nullptr);
    ~CloudConnection() override;

    // Every cloud save, listener and retry tests this first.
    bool canUse() const { return _cloudStarted(); }
    const std::shared_ptr<FirestoreBusinessRepository>& repository() const { return _repository; }
    const std::optional<cloud_client::Firestore>& firestore() const { return _firestore; }
    // Set by the sign-in, cleared by logout.
    void set(std::shared_ptr<FirestoreBusinessRepository> repository, std::optional<cloud_client::Firestore> firestore);

    // What a signed-in write registers so that its echo from the listeners
    // is known as its own; nothing signed out.
    void registerPendingCheckout(const rt::List& auditEntries, const QString& businessId, const rt::List& products,
                                 const rt::Map& sale) const;
    void registerPendingInventoryProducts(const QString& businessId, const rt::List& products) const;
    void registerPendingInventoryAuditEntries(const QString& businessId, const rt::List& entries) const;
    void registerPendingInventoryDocument(const QString& businessId, const QString& field, const rt::Map& record) const;

    // Asks for a retry cycle (single-flight); returns at once.
    void requestSync() { emit syncRequested(); }

signals:
    void syncRequested();
    void connectionChanged();

private:
    std::function<bool()> _cloudStarted;
    std::shared_ptr<FirestoreBusinessRepository> _repository;
    std::optional<cloud_client::Firestore> _firestore;
};

}  // namespace quorvel_app::firebase
