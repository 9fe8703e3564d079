#pragma once

// How the cloud's copy of a business differs from the copy shown (read from
// this device's cache), record by record, so that a load whose cloud holds
// what the cache holds changes nothing, and one that brings a few changed
// records puts those alone into the shown business and its saves.

#include "app/model/business_change.h"
#include "app/model/business_workspace.h"
#include "app/model/record_changes.h"

namespace quorvel_app::firebase::cloud_differences {

// Copies of the businesses for a worker: it must not share a business object
// (whose lists are created on first use) with this thread; the lists'
// storage is shared until either side changes it.
QList<BusinessWorkspace> copiesForWorker(const QList<BusinessWorkspace>& businesses);

// What differs between two copies of a business, in the form the local save
// takes its changes.
using Differences = RecordChanges;

// The kinds of records an edit that takes `found` touches.
RecordKinds kindsOf(const Differences& found);

// For a worker: `shown` and `cloud` may share the lists' storage with other
// threads' copies, never a business object. The history entries of one
// instant in `cloud` are first put in the order `shown` holds them: they
// have no order of their own, and the cloud lists them by its documents'
// names. take() is given `cloud` as this left it.
Differences between(const BusinessWorkspace& shown, BusinessWorkspace& cloud);

// Brings `shown`, inside an edit of it, to `cloud` by what `found` =
// between(shown, cloud) names, noting each record: the records that stay
// keep their storage and marks, and the shown lists' indexes stay with them.
// What is left of `cloud` (a large shop's records) is the caller's to let go.
void take(BusinessWorkspace& shown, BusinessWorkspace& cloud, const Differences& found);

}  // namespace quorvel_app::firebase::cloud_differences
