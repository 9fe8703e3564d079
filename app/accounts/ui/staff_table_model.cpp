/*
 * Turns the two lists handed to setMembers into table cells, one row per member, working out text,
 * icon and check state anew on each data call. Edits run the other way: flags makes the switch
 * column checkable, setData answers a click with activeToggled and leaves the lists alone. A
 * changed value therefore shows only after the next setMembers call.
 */
#include "app/accounts/ui/staff_table_model.h"

#include "app/accounts/admin/staff_directory.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace quorvel_app::accounts::ui {

namespace {

// A person, green while the account is active, red and crossed out while not.
QIcon personIcon(bool active) {
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = QColor::fromRgba(active ? 0xFF16A34A : 0xFFDC2626);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(9, 3, 10, 10));
    painter.drawRoundedRect(QRectF(5, 15, 18, 10), 5, 5);
    // The stroke runs corner to corner, from (3, 25) to (25, 3), which keeps its 2.5 pixel width
    // inside the 28 pixel canvas.
    if (!active) {
        painter.setPen(QPen(color, 2.5));
        painter.drawLine(QPointF(3, 25), QPointF(25, 3));
    }
    return QIcon(pixmap);
}

}  // namespace

StaffTableModel::StaffTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void StaffTableModel::setMembers(QList<StaffMember> members, QList<BusinessWorkspace> businesses) {
    // Both lists change inside one reset because the access line is built from a member and the
    // businesses together; a view must not read one new and one old.
    beginResetModel();
    _members = std::move(members);
    _businesses = std::move(businesses);
    endResetModel();
}

// A valid parent is a cell, and cells of a table have no children, hence 0.
int StaffTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_members.size()); }

int StaffTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant StaffTableModel::data(const QModelIndex& index, int role) const {
    // A valid index is never negative, so only the upper bound needs checking, for an index kept
    // from a longer list.
    if (!index.isValid() || index.row() >= _members.size()) return {};
    const StaffMember& m = _members.at(index.row());
    switch (index.column()) {
        case member:
            if (role == Qt::DisplayRole)
                return m.name + QLatin1Char('\n') + m.email + QLatin1Char('\n') + staffAccessLine(m, _businesses);
            if (role == Qt::DecorationRole) return personIcon(m.active);
            if (role == Qt::AccessibleTextRole) return m.name;
            break;
        case editAccess:
            if (role == Qt::DisplayRole) return QStringLiteral("Edit access");
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return QStringLiteral("Edit role and permissions");
            break;
        case assignBranches:
            if (role == Qt::DisplayRole) return QStringLiteral("Branches");
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) return QStringLiteral("Assign branches");
            break;
        case active:
            if (role == Qt::CheckStateRole) return m.active ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::DisplayRole) return m.active ? QStringLiteral("Active") : QStringLiteral("Inactive");
            if (role == Qt::AccessibleTextRole) return QStringLiteral("Active");
            break;
        default: break;
    }
    return {};
}

QVariant StaffTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case member: return QStringLiteral("Staff member");
        case editAccess: return QStringLiteral("Role and permissions");
        case assignBranches: return QStringLiteral("Branches");
        case active: return QStringLiteral("Active");
        default: return {};
    }
}

Qt::ItemFlags StaffTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Without this flag Qt's standard delegate ignores clicks on the check box and setData is
    // never called.
    if (index.column() == active) result |= Qt::ItemIsUserCheckable;
    return result;
}

bool StaffTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != active || role != Qt::CheckStateRole) return false;
    if (index.row() >= _members.size()) return false;
    // The stored value stays on show until the reload brings the new one.
    const StaffMember member = _members.at(index.row());
    // Sends a copy of the member, since a slot that calls setMembers at once would replace the
    // list a reference points into. Only Qt::Checked counts as on. Returning false tells the view
    // that nothing was stored.
    emit activeToggled(member, value.toInt() == Qt::Checked);
    return false;
}

}  // namespace quorvel_app::accounts::ui
