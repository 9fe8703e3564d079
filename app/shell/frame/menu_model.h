#pragma once

#include "app/ui_kit/app_menu_item.h"

#include <QAbstractListModel>
#include <QList>

namespace quorvel_app {

// The menu entries the signed-in access may open, for the sidebar, the
// compact strip and the drawer. Rows point into the AppMenus lists, which
// never move once built.
class MenuModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DescriptionRole = Qt::UserRole + 1, AccentRole };

    explicit MenuModel(QObject* parent = nullptr);

    void setEntries(QList<const AppMenuItem*> entries);
    const QList<const AppMenuItem*>& entries() const { return _entries; }
    // -1 when no entry has that title.
    int rowOfTitle(const QString& title) const;

    // Collapsed sidebar: the entries show their icon alone (the title stays
    // the accessible name and the tooltip).
    void setIconsOnly(bool iconsOnly);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<const AppMenuItem*> _entries;
    bool _iconsOnly = false;
};

}  // namespace quorvel_app
