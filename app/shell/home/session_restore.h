#pragma once

#include "app/accounts/staff_access.h"
#include "app/ui_kit/lifetime.h"
#include "platform/cloud_client/auth_user.h"

#include <QCoroTask>

namespace stallwick_app {

class StallwickHomePageState;

// At start, the sign-in the cloud remembers: the user's workspace cached on
// this computer comes up at once when an offline record vouches for the
// access, and the membership read and the cloud load follow behind it.
class SessionRestore {
public:
    explicit SessionRestore(StallwickHomePageState& home) : _home(home) {}

    // Completes when the check is over; never fails.
    QCoro::Task<> _restoreFirebaseSession();
    // Puts the user's cached workspace on screen; true when it did.
    QCoro::Task<bool> _activateCachedRestoredSession(cloud_client::AuthUser user, StaffAccess access);

private:
    StallwickHomePageState& _home;
    ui_kit::Lifetime _lifetime;
};

}  // namespace stallwick_app
