#pragma once

#include "platform/cloud_client/firestore.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quorvel_app::tutorial {

// Each user's tour progress in the cloud, so it follows the user to other
// computers: the document user_preferences/<user id>, shared with other
// preferences of the user.
class FirestoreTutorialProgressRepository {
public:
    static constexpr const char* kCollection = "user_preferences";

    explicit FirestoreTutorialProgressRepository(cloud_client::Firestore firestore);

    // Merges `progress` (the map form) and "updatedAt" = server time into the
    // document; the document's other fields stay.
    QCoro::Task<> save(QString userId, rt::Map progress) const;
    // The document's fields, or none when it does not exist.
    QCoro::Task<std::optional<rt::Map>> load(QString userId) const;

private:
    // Throws rt::FormatException unless `userId` is one plain path segment,
    // so an id can never address another document.
    cloud_client::DocumentReference documentFor(const QString& userId) const;

    cloud_client::Firestore _firestore;
};

}  // namespace quorvel_app::tutorial
