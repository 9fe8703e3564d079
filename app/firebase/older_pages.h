#pragma once

// Older pages of the long lists (the workspace load brings the newest page
// only) and the recovery of sales recorded here that never reached the cloud.

#include "app/firebase/sync_context.h"
#include "app/model/sale_record.h"
#include "platform/runtime/lifetime.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace quorvel_app::firebase {

class OlderPages : public QObject {
    Q_OBJECT
public:
    // `olderLoaded` is the live sales merge's set of sales older pages added.
    OlderPages(SyncContext context, QSet<QString>& olderLoaded, QObject* parent = nullptr);

    // Whether the button of `field` shows: the active business has an older page.
    bool hasMore(const QString& field) const;
    bool isLoading(const QString& field) const { return _loading.contains(field); }
    // Loads and merges the next older page of `field` of the active business;
    // a second call while one loads does nothing. A cloud failure is passed on.
    QCoro::Task<> loadMoreCollection(QString field);

    // Queues again every local sale of `local` that the cloud's sales of the
    // same date lack and no queue entry carries; the number queued. Nothing
    // while offline: the cloud's answer would then come from the partial
    // cache of this device.
    QCoro::Task<int> recoverMissingLocalSales(QList<SaleRecord> cloud, QList<SaleRecord> local);

signals:
    void loadingChanged(const QString& field);
    // Recovered sales wait in the queue: a retry cycle should send them.
    void syncRequested();

private:
    SyncContext _c;
    QSet<QString>& _olderLoaded;
    QSet<QString> _loading;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
