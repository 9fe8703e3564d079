#pragma once

#include "platform/cloud_client/auth_client.h"
#include "platform/cloud_client/auth_delegate.h"
#include "platform/cloud_client/firestore.h"
#include "platform/cloud_client/firestore_delegate.h"
#include "platform/runtime/clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::firebase { class FirestoreBusinessRepository; }
namespace quorvel_app::accounts { class FirestoreStaffRepository; }
namespace quorvel_app::tutorial { class FirestoreTutorialProgressRepository; }

namespace quorvel_app {

// The cloud clients and repositories of the main window. The cloud app may
// start after the home page (its start has a time limit), so every client is
// made on first use once a cloud app exists, never before: callers test for
// null instead of assuming the start order.
class CloudServices {
public:
    struct Dependencies {
        std::shared_ptr<cloud_client::AuthDelegate> authDelegate;
        std::shared_ptr<cloud_client::FirestoreDelegate> firestoreDelegate;
        std::function<bool()> hasCloudApp;
        rt::Clock* clock = nullptr;
    };

    explicit CloudServices(Dependencies dependencies);
    ~CloudServices();
    CloudServices(const CloudServices&) = delete;
    CloudServices& operator=(const CloudServices&) = delete;

    // A cloud app exists and the clients can be made.
    bool available() const;

    // Null while no cloud app exists.
    cloud_client::AuthClient* auth();
    std::optional<cloud_client::Firestore> firestore();
    accounts::FirestoreStaffRepository* staffRepository();
    tutorial::FirestoreTutorialProgressRepository* tutorialProgressRepository();

    // A new business repository for `ownerId` (the home state keeps the one
    // in use); null when no cloud app exists.
    std::shared_ptr<firebase::FirestoreBusinessRepository> makeBusinessRepository(const QString& ownerId);

private:
    Dependencies _d;
    std::unique_ptr<cloud_client::AuthClient> _auth;
    std::unique_ptr<cloud_client::FirestoreClient> _firestoreClient;
    std::unique_ptr<accounts::FirestoreStaffRepository> _staffRepository;
    std::unique_ptr<tutorial::FirestoreTutorialProgressRepository> _tutorialProgressRepository;
};

}  // namespace quorvel_app
