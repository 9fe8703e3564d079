#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QAbstractButton;
class QLabel;
class QPainter;

namespace quorvel_app {

// Line icons drawn from vector paths, so the app needs no icon font. They are
// monochrome; whoever draws one gives it its colour (paintIcon).
enum class AppIconKind {
    storefront,
    openInNew,
    radioChecked,
    arrowForward,
    expandMore,
    deleteOutline,
    // The navigation menus' entries.
    dashboard,
    pointOfSale,
    category,
    inventory,
    shoppingBag,
    groups,
    localShipping,
    receiptLong,
    wallet,
    insights,
    badge,
    settings,
    helpCenter,
    calendarMonth,
    eventAvailable,
    spa,
    meetingRoom,
    payments,
    // The top bar's controls.
    search,
    notifications,
    logout,
    chevronLeft,
    chevronRight,
    menu,
    // The appearance switch.
    lightMode,
    darkMode,
    // Actions and marks of lists, forms and the transaction window.
    visibility,
    visibilityOff,
    print,
    person,
    lock,
    edit,
    close,
    check,
    dot,
    gridView,
    listView,
    add,
};

QIcon appIcon(AppIconKind kind);
// The glyph drawn in `color` (a tool button paints its icon as it is, so a
// button on a themed bar takes the theme's text colour here).
QIcon appIcon(AppIconKind kind, const QColor& color);

// Draws `icon` into `target` in `color`: every opaque pixel of the icon takes
// the colour, so any monochrome icon follows the theme.
void paintIcon(QPainter& painter, const QRectF& target, const QIcon& icon, const QColor& color);

// Which colour of the theme a glyph takes.
enum class IconInk { text, secondary, accent, error, onAccent };

// Gives the button (or the label, at `size` pixels) the glyph in the colour
// of `ink` in the appearance in force where it stands, and again whenever
// that appearance changes or the widget moves. A later call changes the glyph.
void setThemedIcon(QAbstractButton* button, AppIconKind kind, IconInk ink = IconInk::text);
void setThemedIcon(QLabel* label, AppIconKind kind, int size, IconInk ink = IconInk::text);

}  // namespace quorvel_app
