#pragma once

#include "app/accounts/staff_member.h"
#include "app/model/business_workspace.h"

#include <QAbstractTableModel>
#include <QList>

namespace quorvel_app::accounts::ui {

// The owner's staff list, one row per member: the member (name, e-mail and
// access line), the two dialog actions and the activation switch. Turning
// the switch emits `activeToggled`; the row keeps showing the stored value
// until the list is reloaded.
class StaffTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { member, editAccess, assignBranches, active, columnCount_ };

    explicit StaffTableModel(QObject* parent = nullptr);

    void setMembers(QList<StaffMember> members, QList<BusinessWorkspace> businesses);
    const QList<StaffMember>& members() const { return _members; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // The activation switch of `member`'s row was turned.
    void activeToggled(const StaffMember& member, bool active);

private:
    QList<StaffMember> _members;
    QList<BusinessWorkspace> _businesses;
};

}  // namespace quorvel_app::accounts::ui
