#include "app/shell/frame/menu_entry_delegate.h"

#include "app/shell/display_components.h"
#include "app/shell/frame/menu_model.h"

#include <QListView>
#include <QPainter>

namespace stallwick_app {

MenuEntryDelegate::MenuEntryDelegate(Kind kind, QObject* parent) : QStyledItemDelegate(parent), _kind(kind) {}

void MenuEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const MenuModel*>(index.model());
    if (!model || index.row() >= model->entries().size()) return;
    const AppMenuItem& item = *model->entries().at(index.row());
    MenuTileLook look;
    look.progress = option.state.testFlag(QStyle::State_Selected) ? 1.0 : 0.0;
    look.hovered = option.state.testFlag(QStyle::State_MouseOver);
    switch (_kind) {
    case Kind::drawer: break;
    case Kind::sidebar:
    case Kind::sidebarCollapsed:
    case Kind::strip:
        look.selectedTint = 0.14;
        look.selectedBorder = 0.45;
        look.outlined = true;
        look.trailingMark = false;
        look.iconsOnly = _kind != Kind::sidebar;
        break;
    }
    if (_badgeOf && _kind != Kind::sidebarCollapsed && _kind != Kind::strip) look.badge = _badgeOf(item);
    painter->save();
    paintMenuTile(*painter, option.rect.adjusted(1, 1, -1, -1), item, AppPalette::of(option.widget), look);
    painter->restore();
}

QSize MenuEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    switch (_kind) {
    case Kind::sidebarCollapsed: return QSize(56, 52);
    case Kind::strip: return QSize(52, 44);
    case Kind::sidebar:
    case Kind::drawer: break;
    }
    // As wide as the view's visible area, so the list never scrolls sideways.
    const auto* view = qobject_cast<const QListView*>(option.widget);
    const int width = view ? view->viewport()->width() - 2 * view->spacing() : 240;
    return QSize(std::max(160, width), menuTileHeight(2));
}

}  // namespace stallwick_app
