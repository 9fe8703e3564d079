#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace quorvel_app {

struct AppMenuItem;

// Paints the entries of a menu view (sidebar, compact strip, drawer) as the
// menu's tiles: the selected entry is the active one.
class MenuEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Kind { sidebar, sidebarCollapsed, strip, drawer };

    explicit MenuEntryDelegate(Kind kind, QObject* parent = nullptr);

    void setKind(Kind kind) { _kind = kind; }
    // The badge an entry carries ("" for none), asked at each paint: tiles with
    // a title show it after the title, and every kind puts a dot on the icon.
    void setBadgeOf(std::function<QString(const AppMenuItem&)> badgeOf) { _badgeOf = std::move(badgeOf); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Kind _kind;
    std::function<QString(const AppMenuItem&)> _badgeOf;
};

}  // namespace quorvel_app
