#pragma once

#include "app/accounts/staff_access.h"
#include "platform/runtime/lifetime.h"
#include "platform/cloud_client/auth_user.h"

#include <QCoroTask>

#include <optional>

namespace quorvel_app::offline {
struct OfflineLoginRecord;
}  // namespace quorvel_app::offline

namespace quorvel_app {

class QuorvelHomePageState;

// What this computer's offline sign-in record lets its own user do: the access
// the cloud last vouched for, else (a record of an earlier build, or edited
// since) the least access; none when the record does not read as that user's.
std::optional<accounts::StaffAccess> offlineRecordAccess(const offline::OfflineLoginRecord& record);

// At start, the sign-in the cloud remembers: the user's workspace cached on
// this computer comes up at once on the offline record's access, and the
// membership read and the cloud load follow behind it. Without the cloud the
// session goes on as it is, carts and all.
class SessionRestore {
public:
    explicit SessionRestore(QuorvelHomePageState& home) : _home(home) {}

    // Completes when the check is over; never fails.
    QCoro::Task<> restoreFirebaseSession();
    // Puts the user's cached workspace on screen; true when it did.
    QCoro::Task<bool> activateCachedRestoredSession(cloud_client::AuthUser user, accounts::StaffAccess access);

private:
    QuorvelHomePageState& _home;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app
