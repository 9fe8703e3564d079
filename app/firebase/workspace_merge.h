#pragma once

// How the cached workspaces of a user meet the cloud's at sign-in: which copy
// is newer, whether two copies differ in what a person edits, the queued child
// changes laid over cloud copies, and the merge that either keeps both sides'
// work or pauses the sync on a conflict. Pure functions over workspace maps.

#include "app/model/business_workspace.h"
#include "app/offline/business_child_outbox.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

namespace quorvel_app::firebase {

namespace workspace_merge {

// The cloud copy is based on a later core save than the cached one: a higher
// "_revision" (missing = 0). Every core save raises the revision, so equal
// revisions are never "newer", whatever the clocks of the devices say.
bool cloudBusinessIsNewer(const rt::Map& cloud, const rt::Map& cached);

// The two workspaces differ in something people edit. Sync keys, sales and
// audit entries, and the fields the cloud processing writes (products' stock
// and cost layers, purchase orders' receipts and status) are left out, and
// the order of list items does not count.
bool businessWorkspacesMeaningfullyDiffer(const rt::Map& a, const rt::Map& b);

// The core of a workspace map (without sync keys and child lists; the
// classification keys that do not apply to its category are left out).
rt::Map businessCore(const rt::Map& workspace);
bool businessWorkspaceCoresMeaningfullyDiffer(const rt::Map& a, const rt::Map& b);

// Lays every queued child change over the map of its business: the record
// with the same child id is replaced (or removed for a deletion). Changes of
// businesses not among `maps` are ignored.
QList<rt::Map> overlayChildChanges(QList<rt::Map> maps, const QList<offline::PendingBusinessChildMutation>& changes);

// The result of the sign-in merge of a pending cache with the cloud.
struct SignInMerge {
    bool conflict = false;      // offline and cloud changes conflict: keep both, upload nothing
    QList<rt::Map> merged;      // cloud order, then the businesses only in the cache
    QStringList uploadIds;      // cached businesses whose core goes to the cloud
};

// `cloud` already carries the queued child changes. A business the cloud
// holds with a later core save and other content is a conflict. Otherwise a
// cached business is kept and uploaded unless the cloud's copy is newer, in
// which case the cloud's copy is taken.
SignInMerge mergeWithPendingCache(const QList<rt::Map>& cloud, const QList<rt::Map>& cached);

// "Spa", "Other service business", "Retail only", "Wholesale only", "Retail and wholesale".
QString legacyBusinessTypeLabel(const QString& category, const QString& salesModel, const QString& serviceType);

// Raises every workspace below data version 2 to 2; true when any changed.
bool upgradeWorkspaceVersionIfNeeded(QList<BusinessWorkspace>& workspaces);

}  // namespace workspace_merge

}  // namespace quorvel_app::firebase
