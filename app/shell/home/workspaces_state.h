#pragma once

#include "app/model/business_workspace.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace stallwick_app {

// The business workspaces of the main window and which one is active. The
// one owner of that list: pages read it through the const views, and every
// change goes through the mutations below, which emit one typed signal.
//
// A multi-step operation captures the business id when it starts and finds
// the workspace again by that id after each wait (businessById), so a switch
// of business in between never files its change under the other business.
class WorkspacesState : public QObject {
    Q_OBJECT
public:
    explicit WorkspacesState(QObject* parent = nullptr);

    const QList<BusinessWorkspace>& businesses() const { return _businesses; }
    bool isEmpty() const { return _businesses.isEmpty(); }
    // Empty while there are no workspaces.
    const QString& activeBusinessId() const { return _activeBusinessId; }
    // The workspace whose id is the active id; null on an empty list. An id
    // that names no workspace (it was removed) falls back to the first one.
    const BusinessWorkspace* activeBusiness() const;
    // Null when no workspace has that id.
    const BusinessWorkspace* businessById(const QString& businessId) const;
    // The position in the list; -1 when absent. Constant time.
    qsizetype indexOf(const QString& businessId) const;

    // Replaces every workspace; the active id stays when it still names one,
    // else it becomes the first workspace's id.
    void setBusinesses(QList<BusinessWorkspace> businesses);
    // Ignored for an id that names no workspace.
    void setActiveBusinessId(const QString& businessId);
    // Changes the workspace with that id in place and emits businessChanged;
    // false (nothing run) when no workspace has that id.
    bool mutate(const QString& businessId, const std::function<void(BusinessWorkspace&)>& change);
    // For operations that change a workspace in place through a pointer:
    // null when no workspace has that id. Never keep it across a wait, and
    // call noteBusinessChanged afterwards.
    BusinessWorkspace* editableBusinessById(const QString& businessId);
    void noteBusinessChanged(const QString& businessId);
    // Changes the active workspace; false when there is none.
    bool mutateActive(const std::function<void(BusinessWorkspace&)>& change);

signals:
    // The list itself changed (loaded, replaced, reset).
    void businessesReplaced();
    // The active workspace is another one (also after businessesReplaced).
    void activeBusinessChanged(const QString& businessId);
    // One workspace's contents changed.
    void businessChanged(const QString& businessId);

private:
    void reindex();
    // Builds the active business's sales index on a worker, so the first
    // checkout after a load or a switch does not build it on this thread.
    void indexActiveSalesAhead();
    QCoro::Task<> indexSalesAhead(QString businessId, QList<SaleRecord> sales);

    QList<BusinessWorkspace> _businesses;
    QHash<QString, qsizetype> _indexById;
    QString _activeBusinessId;
};

}  // namespace stallwick_app
