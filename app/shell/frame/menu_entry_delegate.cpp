/*
 * Measures and paints menu rows for each kind of menu view. Both jobs fetch the entry by row from
 * the MenuModel itself instead of asking for data roles, so a view over another model gets no
 * painted rows. The strip kind is drawn here as a chip, while the other kinds fill in a look and
 * pass it to the shared tile painter. Chip painting and chip measuring use the same constants and
 * font, so a change to the chip's layout has to be made in both.
 */
#include "app/shell/frame/menu_entry_delegate.h"

#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/shell/frame/menu_model.h"

#include <QFontMetricsF>
#include <QListView>
#include <QPainter>

#include <cmath>

namespace quorvel_app {

namespace {

constexpr int kChipPadX = 12;
constexpr int kChipIcon = 18;
constexpr int kChipGap = 8;

QFont stripFont() { return app_theme::font(app_theme::TextStyle::labelLarge, QFont::Bold); }

// A choice chip of the compact strip: filled with the entry's accent when
// selected (icon and title in the page colour), else an outlined chip with
// the icon in the accent and the title in the secondary text colour.
void paintStripChip(QPainter& p, const QStyleOptionViewItem& option, const AppMenuItem& item, bool marked) {
    const AppPalette palette = AppPalette::of(option.widget);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The half pixel puts the one-pixel outline on whole pixels instead of smearing it over two.
    // In a row 38 high the chip becomes 31 high, and its corner radius of 15.5 gives fully round
    // ends.
    const QRectF chip = QRectF(option.rect).adjusted(0.5, 3.5, -0.5, -3.5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(selected ? item.accentColor : palette.surface());
    p.setPen(QPen(selected ? item.accentColor : palette.outline(), 1.0));
    p.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
    const QColor ink = selected ? palette.pageBackground() : item.accentColor;
    const QRectF icon(chip.left() + kChipPadX, chip.center().y() - kChipIcon / 2.0, kChipIcon, kChipIcon);
    paintIcon(p, icon, item.icon, ink);
    if (marked) paintMenuIconDot(p, icon, palette);
    p.setFont(stripFont());
    p.setPen(selected ? palette.pageBackground() : palette.textSecondary());
    // The title starts 12 + 18 + 8 = 38 after the chip's left edge. Its rectangle runs to the
    // right edge, so the right padding comes from the width sizeHint asks for.
    const double textLeft = chip.left() + kChipPadX + kChipIcon + kChipGap;
    p.drawText(QRectF(textLeft, chip.top(), chip.right() - textLeft, chip.height()), Qt::AlignLeft | Qt::AlignVCenter,
               item.title);
    p.restore();
}

}  // namespace

MenuEntryDelegate::MenuEntryDelegate(Kind kind, QObject* parent) : QStyledItemDelegate(parent), _kind(kind) {}

void MenuEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const MenuModel*>(index.model());
    // An invalid index has no model, so the failed cast covers it too.
    if (!model || index.row() >= model->entries().size()) return;
    const AppMenuItem& item = *model->entries().at(index.row());
    const QString badge = _badgeOf ? _badgeOf(item) : QString();
    if (_kind == Kind::strip) {
        paintStripChip(*painter, option, item, !badge.isEmpty());
        return;
    }
    MenuTileLook look;
    look.progress = option.state.testFlag(QStyle::State_Selected) ? 1.0 : 0.0;
    look.hovered = option.state.testFlag(QStyle::State_MouseOver);
    switch (_kind) {
    // The drawer keeps the defaults of MenuTileLook.
    case Kind::drawer: break;
    case Kind::sidebar:
    case Kind::sidebarCollapsed:
    case Kind::strip:  // painted above
        look.selectedTint = 0.14;
        look.selectedBorder = 0.45;
        look.outlined = true;
        look.trailingMark = false;
        // True for the collapsed sidebar, since the strip has already returned.
        look.iconsOnly = _kind != Kind::sidebar;
        break;
    }
    look.badge = badge;  // icons-only tiles show its dot alone
    painter->save();
    paintMenuTile(*painter, option.rect.adjusted(1, 1, -1, -1), item, AppPalette::of(option.widget), look);
    painter->restore();
}

QSize MenuEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    switch (_kind) {
    case Kind::sidebarCollapsed: return QSize(56, 52);
    case Kind::strip: {
        const auto* model = qobject_cast<const MenuModel*>(index.model());
        const QString title = model && index.row() < model->entries().size() ? model->entries().at(index.row())->title
                                                                             : QString();
        const QFontMetricsF fm(stripFont());
        // An advance of 60.2 gives 24 + 18 + 8 + 61 + 1 = 112. The extra pixel makes up for the
        // two half-pixel insets in paintStripChip, which leaves the title its 61 and the full
        // padding of 12.
        return QSize(kChipPadX * 2 + kChipIcon + kChipGap + int(std::ceil(fm.horizontalAdvance(title))) + 1, 38);
    }
    case Kind::sidebar:
    case Kind::drawer: break;
    }
    // As wide as the view's visible area, so the list never scrolls sideways.
    const auto* view = qobject_cast<const QListView*>(option.widget);
    // Spacing lies on both sides of a tile: a viewport of 300 with spacing 4 gives 292. The 240
    // serves when the option carries no list view.
    const int width = view ? view->viewport()->width() - 2 * view->spacing() : 240;
    return QSize(std::max(160, width), menuTileHeight(2));
}

}  // namespace quorvel_app
