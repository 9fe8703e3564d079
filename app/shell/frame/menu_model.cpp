/*
 * Presents a list of borrowed entry pointers to the menu views as flat rows. A new list resets the
 * model, while the icons-only switch keeps the rows and announces changed data. Entries are
 * neither copied nor freed here, so each must stay alive while it is listed.
 */
#include "app/shell/frame/menu_model.h"

namespace quorvel_app {

MenuModel::MenuModel(QObject* parent) : QAbstractListModel(parent) {}

void MenuModel::setEntries(QList<const AppMenuItem*> entries) {
    // Compares pointers and their order, not contents. Skipping the reset for an equal list lets
    // the views keep their selection and scroll position.
    if (entries == _entries) return;
    beginResetModel();
    _entries = std::move(entries);
    endResetModel();
}

int MenuModel::rowOfTitle(const QString& title) const {
    for (int row = 0; row < _entries.size(); ++row) {
        if (_entries.at(row)->title == title) return row;
    }
    return -1;
}

void MenuModel::setIconsOnly(bool iconsOnly) {
    if (_iconsOnly == iconsOnly) return;
    _iconsOnly = iconsOnly;
    // An empty list has no last row to name in the signal.
    if (!_entries.isEmpty()) emit dataChanged(index(0), index(int(_entries.size()) - 1));
}

int MenuModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

QVariant MenuModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _entries.size()) return {};
    const AppMenuItem& item = *_entries.at(index.row());
    switch (role) {
        case Qt::DisplayRole: return _iconsOnly ? QVariant() : QVariant(item.title);
        case Qt::AccessibleTextRole: return item.title;
        case Qt::ToolTipRole: return _iconsOnly ? item.title : item.description;
        case Qt::AccessibleDescriptionRole:
        case DescriptionRole: return item.description;
        case Qt::DecorationRole: return item.icon;
        case AccentRole: return item.accentColor;
        default: return {};
    }
}

}  // namespace quorvel_app
