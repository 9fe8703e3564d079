#pragma once

// The cache save of what the cloud told this device (a listener's snapshot,
// an answer taken as a change): the records that changed, through the
// journal beside the cache file. A local save owed, running or about to come
// with a load takes these changes with its own, so none is made then.

#include "app/firebase/sync_context.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quorvel_app::firebase {

// `stillWanted` is asked after the cache's pending flag is read, before
// `c` is touched again: false when its owner is gone or a newer change took
// over. A failure is logged as the failure to `what`.
QCoro::Task<> saveHeardChanges(const SyncContext& c, std::function<bool()> stillWanted, QString what);

}  // namespace quorvel_app::firebase
