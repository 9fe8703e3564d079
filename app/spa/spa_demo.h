#pragma once

#include "app/model/business_workspace.h"
#include "platform/runtime/date_time.h"

namespace quorvel_app::spa {

// The built-in spa workspace shown beside the retail demo workspaces before a
// sign-in: rooms, therapists, services, customers and a day of appointments
// around `now` (local time), so every spa page has something to show.
namespace spa_demo {

BusinessWorkspace demoSpaWorkspace(const rt::DateTime& now);

}  // namespace spa_demo

}  // namespace quorvel_app::spa
