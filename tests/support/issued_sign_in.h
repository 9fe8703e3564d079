#pragma once

// Signs an SDK app in as a user without the sign-in dialog, as the cloud's
// administration could: an ID token issued for the user in the project's
// database, which every request of the app's database then carries.
//
//   testing_support::signInWithIssuedToken(app, "cashier-1");        // valid for an hour
//   testing_support::signInWithIssuedToken(app, "cashier-1", -1s);   // one that has expired

#include "platform/cloud_sdk/app.h"

#include <QString>

#include <chrono>

namespace testing_support {

// `uid` empty: nobody is signed in. Returns the token.
QString signInWithIssuedToken(cloud_sdk::App* app, const QString& uid,
                              std::chrono::milliseconds lifetime = std::chrono::hours(1));

}  // namespace testing_support
