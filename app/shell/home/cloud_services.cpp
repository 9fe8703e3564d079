/*
 * Makes the cloud clients on demand and keeps them. Both cached repositories get their database
 * through firestore(), which creates its client the first time available() holds. A failed attempt
 * stores nothing, so the next call tries again; once an object exists, it is returned without
 * asking available() again. The raw pointers handed out stay owned here.
 */
#include "app/shell/home/cloud_services.h"

#include "app/accounts/staff_repository.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/tutorial/firestore_tutorial_progress_repository.h"

namespace quorvel_app {

CloudServices::CloudServices(Dependencies dependencies) : _d(std::move(dependencies)) {}

// Defined here because the header only forward-declares the repositories, and unique_ptr needs
// complete types to delete them.
CloudServices::~CloudServices() = default;

bool CloudServices::available() const {
    // The function is tested before it is called: calling an empty std::function throws.
    return _d.hasCloudApp && _d.hasCloudApp() && _d.authDelegate && _d.firestoreDelegate;
}

cloud_client::AuthClient* CloudServices::auth() {
    if (!_auth && available()) _auth = std::make_unique<cloud_client::AuthClient>(_d.authDelegate);
    return _auth.get();
}

std::optional<cloud_client::Firestore> CloudServices::firestore() {
    if (!_firestoreClient && available())
        _firestoreClient = std::make_unique<cloud_client::FirestoreClient>(_d.firestoreDelegate);
    if (!_firestoreClient) return std::nullopt;
    return _firestoreClient->instance();
}

accounts::FirestoreStaffRepository* CloudServices::staffRepository() {
    if (!_staffRepository) {
        if (const auto db = firestore()) _staffRepository = std::make_unique<accounts::FirestoreStaffRepository>(*db);
    }
    return _staffRepository.get();
}

tutorial::FirestoreTutorialProgressRepository* CloudServices::tutorialProgressRepository() {
    if (!_tutorialProgressRepository) {
        if (const auto db = firestore())
            _tutorialProgressRepository = std::make_unique<tutorial::FirestoreTutorialProgressRepository>(*db);
    }
    return _tutorialProgressRepository.get();
}

std::shared_ptr<firebase::FirestoreBusinessRepository> CloudServices::makeBusinessRepository(const QString& ownerId) {
    const auto db = firestore();
    if (!db) return nullptr;
    // Needs a non-null clock in the dependencies, which available() does not check.
    return std::make_shared<firebase::FirestoreBusinessRepository>(ownerId, *db, *_d.clock);
}

}  // namespace quorvel_app
