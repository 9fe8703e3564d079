#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace quorvel_app {

// One entry of the navigation menus. The title is the navigation key that
// routing, permissions, tour steps, notifications and search results use.
struct AppMenuItem {
    QString title;
    QString description;
    QIcon icon;
    QColor accentColor;
};

}  // namespace quorvel_app
