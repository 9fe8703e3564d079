#pragma once

#include "app/model/business_change.h"
#include "app/model/business_workspace.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace quorvel_app {

// The business workspaces of the main window and which one is active. The
// one owner of that list: pages read it through the const views, and every
// change of a business goes through edit(), which applies it and then emits
// one businessChanged naming the business and the kinds of records touched.
// Nothing outside an edit holds a business it may change.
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
    // Applies `change` to the workspace with that id, then emits one
    // businessChanged with `kinds`; false (nothing run) when no workspace has
    // that id. `change` must not wait: an edit ends when it returns.
    bool edit(const QString& businessId, RecordKinds kinds, const std::function<void(BusinessWorkspace&)>& change);
    // The same for the active workspace; false when there is none.
    bool editActive(RecordKinds kinds, const std::function<void(BusinessWorkspace&)>& change);
    // For a change that may turn out to change nothing (a merge): emits only
    // when `change` says it changed something, and returns that.
    bool editIfChanged(const QString& businessId, RecordKinds kinds,
                       const std::function<bool(BusinessWorkspace&)>& change);

    // Calls `refresh` whenever what `receiver` shows of the active business may
    // have changed: an edit of it touching `kinds`, a switch of business or a
    // new list. The connections end with `receiver`.
    void watchActive(QObject* receiver, RecordKinds kinds, std::function<void()> refresh) const;

signals:
    // The list itself changed (loaded, replaced, reset).
    void businessesReplaced();
    // The active workspace is another one (also after businessesReplaced).
    void activeBusinessChanged(const QString& businessId);
    // One edit of one workspace was applied.
    void businessChanged(const BusinessChange& change);

private:
    // Runs `change` on `business` and keeps its change marks and its product
    // keys true: a long list the change touched without noting each record is
    // marked whole. Where edits are checked, an edit that changed a record it
    // did not note stops the program, naming the record. Returns the edit's
    // changes of the product list.
    ListChanges applyEdit(BusinessWorkspace& business, RecordKinds kinds,
                          const std::function<bool(BusinessWorkspace&)>& change, bool& changed);
    void reindex();
    // Builds the active business's sales and product-key indexes on a
    // worker, so the first checkout or add after a load or a switch does not
    // build them on this thread.
    void indexActiveAhead();
    QCoro::Task<> indexAhead(QString businessId, QList<SaleRecord> sales, QList<Product> products);

    QList<BusinessWorkspace> _businesses;
    QHash<QString, qsizetype> _indexById;
    QString _activeBusinessId;
    quint64 _editSerial = 0;
    // The next record's change mark (change_mark.h).
    quint64 _nextMark;
    // Whether each edit is checked for records changed without a note.
    bool _checkEdits;
};

}  // namespace quorvel_app
