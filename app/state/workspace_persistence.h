#pragma once

// The local-first saves every operation uses. Header only and free of
// widgets: operation libraries take a reference to it.
//
// Local first: a save writes the workspace cache (and, for one record, the
// child-change queue) before anything goes to the cloud, so nothing typed is
// lost when the cloud is away. A failure is reported to the cashier by the
// implementation itself; callers only decide what to undo on false.

#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QString>

namespace quorvel_app {

class WorkspacePersistence {
public:
    virtual ~WorkspacePersistence() = default;

    // Saves every workspace; true when the local save succeeded. Several
    // calls while one save runs are joined into one more save.
    virtual QCoro::Task<bool> persistBusinessesOrNotify() = 0;
    // Like persistBusinessesOrNotify, and also waits for the cloud write when
    // the cloud can be used; true when both succeeded.
    virtual QCoro::Task<bool> persistBusinessesAndWait() = 0;
    // Saves one record of a workspace list (`field`, e.g. "spaAppointments")
    // of the business with that id: the local cache and one queued cloud
    // change. The business id is captured by the caller at its start.
    // `deleteRecord` queues the record's deletion instead.
    virtual QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record,
                                                           bool deleteRecord = false) = 0;
    // Saves several records of one list, or their deletions: one local save,
    // then one queued change per record (a queued deletion replaces queued
    // edits of that record, so they cannot bring it back).
    virtual QCoro::Task<bool> persistBusinessChildrenOrNotify(QString businessId, QString field, rt::List records,
                                                              bool deletion) = 0;
};

}  // namespace quorvel_app
