#pragma once

// Staff accounts in the cloud: the member documents of "business_members"
// (one per staff user, keyed by the staff user's id; an owner has none) and
// the owner's operations on them.
//
//   FirestoreStaffRepository repository(firestoreClient.instance());
//   StaffAccounts staff(repository, appClient, authDelegate, clock);
//   StaffAccess access = co_await staff.readAccess(user, displayName);   // at sign-in
//   QList<StaffMember> members = co_await staff.loadStaff(access);      // owner only
//   QString uid = co_await staff.createStaffUser(access, newUser);
//   co_await staff.setActive(access, uid, false);

#include "app/accounts/staff_access.h"
#include "app/accounts/staff_member.h"
#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/auth_delegate.h"
#include "platform/cloud_client/auth_user.h"
#include "platform/cloud_client/field_value.h"
#include "platform/cloud_client/firestore.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel_app::accounts {

// Plain reads and writes of member documents. Failures of the document
// database reach the caller unchanged ("permission-denied", "unavailable",
// "not-found", ...); a user id that is not a single document id fails with
// rt::FormatException before anything is read or written.
class FirestoreStaffRepository {
public:
    explicit FirestoreStaffRepository(cloud_client::Firestore firestore);

    // The collection "business_members".
    cloud_client::CollectionReference staffCollection() const;

    // One member map per document whose ownerId is `ownerId`, in query order.
    QCoro::Task<QList<rt::Map>> loadOwnerStaff(QString ownerId) const;
    // The member map of the user's document; none when there is no document.
    QCoro::Task<std::optional<rt::Map>> loadMembership(QString userId) const;
    // Sets the user's document to `data`, merged into what is stored.
    QCoro::Task<> saveStaffMember(cloud_client::WriteData data, QString userId) const;
    // Updates {active, updatedAt}; fails with "not-found" without a document.
    QCoro::Task<> setStaffActive(bool active, QString userId) const;

    // A document's fields with "userId" (the document id) first; a stored
    // field of that name takes its place.
    static rt::Map memberMap(const cloud_client::DocumentSnapshot& document);

private:
    cloud_client::DocumentReference memberDocument(const QString& userId) const;

    cloud_client::Firestore _firestore;
};

// A staff login the owner creates.
struct NewStaffUser {
    QString name;      // trimmed before use
    QString email;     // trimmed before use
    QString password;  // as typed; never stored or logged
    StaffRole role = staff_role::kDefault;
    QList<WorkspacePermission> permissions;  // in selection order
    QStringList businessIds;                 // in selection order; the first is the member's businessId
};

// The owner's operations on staff accounts, and the membership read of a
// sign-in. Every cloud wait is bounded by kCloudWaitLimit (the wait stops
// with rt::TimeoutException; the cloud operation itself goes on).
//
// Only an active owner may list or change staff, and only the members whose
// ownerId is the owner's; anyone else is refused with the cloud's own code
// "permission-denied" before anything is written, so callers handle a refusal
// the way they handle one from the cloud. A change of a member whose document
// is missing fails with "not-found".
//
// The app client, the authentication delegate and the clock must outlive the
// operations (they live as long as the app instance).
class StaffAccounts {
public:
    static constexpr std::chrono::milliseconds kCloudWaitLimit{20000};

    StaffAccounts(FirestoreStaffRepository repository, cloud_client::AppClient& apps,
                  std::shared_ptr<cloud_client::AuthDelegate> authDelegate, rt::Clock& clock);

    const FirestoreStaffRepository& repository() const { return _repository; }

    // The signed-in user's access: the member document read as staff, or the
    // owner's access (with `displayName`) when the user has no document. An
    // inactive member is answered as it is; the sign-in refuses it.
    QCoro::Task<StaffAccess> readAccess(cloud_client::AuthUser user, QString displayName) const;

    // The owner's staff list, in query order. Fails on an unreadable document.
    QCoro::Task<QList<StaffMember>> loadStaff(StaffAccess actor) const;

    // Creates the login on a temporary second cloud app (the owner stays
    // signed in on the default app), names it, sends the verification e-mail,
    // writes the member document (active) and signs it out again; gives the
    // new user's id. When a step up to the document write fails, the new login
    // is deleted again so that no login exists without its document. The
    // temporary app is deleted in every case. Input that the staff dialog
    // would refuse fails with rt::StateError carrying the dialog's text.
    QCoro::Task<QString> createStaffUser(StaffAccess actor, NewStaffUser user) const;

    // Writes {businessId: first id, businessIds, updatedAt}; at least one id.
    QCoro::Task<> assignBranches(StaffAccess actor, QString memberId, QStringList businessIds) const;
    // Writes {role, permissions, updatedAt}; at least one permission.
    QCoro::Task<> updateAccess(StaffAccess actor, QString memberId, StaffRole role,
                               QList<WorkspacePermission> permissions) const;
    // Updates {active, updatedAt}.
    QCoro::Task<> setActive(StaffAccess actor, QString memberId, bool active) const;

    // Throws "permission-denied" unless `actor` is an active owner.
    static void requireOwner(const StaffAccess& actor);

private:
    // Throws unless the member's document exists and names the actor as its owner.
    QCoro::Task<> requireOwnMember(StaffAccess actor, QString memberId) const;

    FirestoreStaffRepository _repository;
    cloud_client::AppClient& _apps;
    std::shared_ptr<cloud_client::AuthDelegate> _authDelegate;
    rt::Clock& _clock;
};

}  // namespace quorvel_app::accounts
