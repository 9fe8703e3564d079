/*
 * Paints line icons as strokes on a 24 × 24 grid, so one set of coordinates serves every size. An
 * icon wraps a kind and a colour in an icon engine; when Qt asks for pixels, the engine fits the
 * grid into the rectangle and drawGlyph offers the kind to the glyph families in turn until one
 * accepts it. A helper object owned by a button or label picks its ink from the palette in force
 * there and rebuilds the icon when style, palette or parent events reach that widget. paintIcon
 * instead uses an icon as a mask and fills it with a colour.
 */
#include "app/ui_kit/app_icons.h"

#include "app/ui_kit/app_palette.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace quorvel_app {

namespace {

// The glyphs of the shop and its stock: the shop front, the till,
// categories, inventory, purchases and deliveries.
bool drawShopGlyph(QPainter& p, AppIconKind kind) {
    // The result tells drawGlyph whether this family knew the kind: a matching case breaks out to
    // the true at the end, while default answers false before anything is painted. A new glyph
    // needs its case in one family only, because the first true ends the search.
    switch (kind) {
    case AppIconKind::storefront: {
        // Awning over a shop front with a door.
        QPainterPath awning;
        // Coordinates grow to the right and downwards, so y 4 is the awning's top edge and y 9.5
        // its wider lower edge.
        awning.moveTo(4, 4);
        awning.lineTo(20, 4);
        awning.lineTo(21.5, 9.5);
        awning.lineTo(2.5, 9.5);
        awning.closeSubpath();
        p.drawPath(awning);
        // The stripes lean outwards with the awning's sides and mirror each other about x 12: 8.5
        // to 7.8 on the left, 15.5 to 16.2 on the right.
        p.drawLine(QPointF(8.5, 4), QPointF(7.8, 9.5));
        p.drawLine(QPointF(15.5, 4), QPointF(16.2, 9.5));
        p.drawLine(QPointF(4, 10), QPointF(4, 20));
        p.drawLine(QPointF(20, 10), QPointF(20, 20));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        p.drawRect(QRectF(10, 14, 4, 6));
        break;
    }
    case AppIconKind::pointOfSale:
        // Terminal with a screen, keys and a paper slot.
        p.drawRoundedRect(QRectF(5, 3, 14, 6), 1, 1);
        p.drawRoundedRect(QRectF(3, 11, 18, 10), 1.5, 1.5);
        p.drawLine(QPointF(7, 14.5), QPointF(9, 14.5));
        p.drawLine(QPointF(11, 14.5), QPointF(13, 14.5));
        p.drawLine(QPointF(15, 14.5), QPointF(17, 14.5));
        p.drawLine(QPointF(7, 17.5), QPointF(17, 17.5));
        break;
    case AppIconKind::category: {
        // Triangle, circle and square.
        QPainterPath triangle;
        triangle.moveTo(12, 3);
        triangle.lineTo(17, 10.5);
        triangle.lineTo(7, 10.5);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawEllipse(QPointF(17, 17), 3.5, 3.5);
        p.drawRect(QRectF(3.5, 13.5, 7, 7));
        break;
    }
    case AppIconKind::inventory:
        // Box with a lid and a handle slot.
        p.drawRect(QRectF(3, 4, 18, 5));
        p.drawRect(QRectF(4.5, 9, 15, 11));
        p.drawLine(QPointF(10, 13), QPointF(14, 13));
        break;
    case AppIconKind::shoppingBag: {
        p.drawRoundedRect(QRectF(4, 8, 16, 13), 1.5, 1.5);
        QPainterPath handle;
        // The ends of the handle start at y 10.5, below the bag's top edge at y 8, so it overlaps
        // the bag. Path arcs count degrees counter-clockwise from three o'clock: 180 is the left
        // end (9, 6), and the sweep of -180 runs clockwise over (12, 3) to (15, 6). A positive
        // sweep would hang the arc downwards.
        handle.moveTo(9, 10.5);
        handle.lineTo(9, 6);
        handle.arcTo(QRectF(9, 3, 6, 6), 180, -180);
        handle.lineTo(15, 10.5);
        p.drawPath(handle);
        break;
    }
    case AppIconKind::localShipping: {
        // Truck: cargo box, cab and two wheels.
        p.drawRect(QRectF(2, 6, 12, 10));
        QPainterPath cab;
        // The path stays open: its missing left side, x 14 from y 16 up to 9, lies on the cargo
        // box's right edge, which is already drawn.
        cab.moveTo(14, 9);
        cab.lineTo(18.5, 9);
        cab.lineTo(21.5, 12.5);
        cab.lineTo(21.5, 16);
        cab.lineTo(14, 16);
        p.drawPath(cab);
        p.drawEllipse(QPointF(6.5, 18), 2, 2);
        p.drawEllipse(QPointF(17.5, 18), 2, 2);
        break;
    }
    default:
        return false;
    }
    return true;
}

// The glyphs of money and reports: the dashboard, receipts, the wallet,
// insights and payments.
bool drawMoneyGlyph(QPainter& p, AppIconKind kind) {
    switch (kind) {
    case AppIconKind::dashboard:
        // Four tiles of unequal height.
        p.drawRoundedRect(QRectF(4, 4, 7, 9), 1, 1);
        // The tiles keep gutters of 2 units: the left column runs 4 to 13 and 15 to 20, the right
        // one 4 to 9 and 11 to 20, so both end level.
        p.drawRoundedRect(QRectF(13, 4, 7, 5), 1, 1);
        p.drawRoundedRect(QRectF(4, 15, 7, 5), 1, 1);
        p.drawRoundedRect(QRectF(13, 11, 7, 9), 1, 1);
        break;
    case AppIconKind::receiptLong: {
        // Tall slip with a torn foot and printed lines.
        QPainterPath slip;
        slip.moveTo(6, 2.5);
        slip.lineTo(18, 2.5);
        slip.lineTo(18, 21.5);
        // Each step goes 2 units left while y swings between 20 and 21.5, which cuts three notches
        // at x 16, 12 and 8. Closing the path adds the left edge.
        slip.lineTo(16, 20);
        slip.lineTo(14, 21.5);
        slip.lineTo(12, 20);
        slip.lineTo(10, 21.5);
        slip.lineTo(8, 20);
        slip.lineTo(6, 21.5);
        slip.closeSubpath();
        p.drawPath(slip);
        p.drawLine(QPointF(9, 7), QPointF(15, 7));
        p.drawLine(QPointF(9, 11), QPointF(15, 11));
        p.drawLine(QPointF(9, 15), QPointF(13, 15));
        break;
    }
    case AppIconKind::wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
        p.drawLine(QPointF(5, 6), QPointF(16, 3));
        p.drawRoundedRect(QRectF(14, 10.5, 7, 5), 1, 1);
        // A point takes the shape of the pen's cap, so the round cap set in drawGlyph makes this a
        // dot 2 units across.
        p.drawPoint(QPointF(17, 13));
        break;
    case AppIconKind::insights: {
        // A rising line through data points.
        QPainterPath line;
        line.moveTo(3, 18);
        line.lineTo(9, 11);
        line.lineTo(14, 15);
        line.lineTo(21, 6);
        p.drawPath(line);
        p.drawEllipse(QPointF(9, 11), 1.3, 1.3);
        p.drawEllipse(QPointF(14, 15), 1.3, 1.3);
        p.drawEllipse(QPointF(21, 6), 1.3, 1.3);
        break;
    }
    case AppIconKind::payments:
        // Banknote over a second one behind it.
        p.drawRect(QRectF(2, 5, 16, 10));
        p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
        // Only the bottom and right edges of the rear note show, 3.5 units beyond the front note's
        // corner at (18, 15).
        p.drawLine(QPointF(5, 18.5), QPointF(21.5, 18.5));
        p.drawLine(QPointF(21.5, 18.5), QPointF(21.5, 8.5));
        break;
    default:
        return false;
    }
    return true;
}

// The glyphs of people, time and places: staff, customers, the calendar,
// the spa and its rooms, settings and help.
bool drawPeopleGlyph(QPainter& p, AppIconKind kind) {
    switch (kind) {
    case AppIconKind::groups:
        // Three heads and shoulders.
        p.drawEllipse(QPointF(12, 8), 3, 3);
        p.drawEllipse(QPointF(5.5, 10), 2.2, 2.2);
        p.drawEllipse(QPointF(18.5, 10), 2.2, 2.2);
        // Unlike path arcs, drawArc counts in sixteenths of a degree, hence the factor 16. From 0
        // through 180 degrees it traces the upper half of the ellipse, here from (17.5, 18) over
        // (12, 13) to (6.5, 18).
        p.drawArc(QRectF(6.5, 13, 11, 10), 0, 180 * 16);
        // The side figures sweep only 150 degrees: the left one starts at 30 and the right one
        // stops at 150, so each leaves out the part nearest the middle figure.
        p.drawArc(QRectF(1.5, 14, 7, 7), 30 * 16, 150 * 16);
        p.drawArc(QRectF(15.5, 14, 7, 7), 0, 150 * 16);
        break;
    case AppIconKind::badge:
        // Card with a clip, a portrait and a name line.
        p.drawRoundedRect(QRectF(3, 6, 18, 15), 2, 2);
        p.drawRect(QRectF(10, 3, 4, 5));
        p.drawEllipse(QPointF(8.5, 13), 2, 2);
        p.drawLine(QPointF(6, 17.5), QPointF(11, 17.5));
        p.drawLine(QPointF(14, 12), QPointF(18, 12));
        p.drawLine(QPointF(14, 15.5), QPointF(18, 15.5));
        break;
    case AppIconKind::settings:
        // Gear: eight teeth around a ring.
        for (int i = 0; i < 8; ++i) {
            // Each step turns the tooth by 45 degrees; it runs from radius 6.5, where the ring is,
            // out to 9. For i = 2 that is from (12, 18.5) to (12, 21).
            const double a = i * std::numbers::pi / 4.0;
            p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                       QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    case AppIconKind::helpCenter: {
        // Question mark in a circle.
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath hook;
        hook.moveTo(9.5, 9.5);
        // From the left end (9.5, 9.5) the sweep of -270 runs clockwise over the top and the right
        // side to the lowest point (12, 12), where the stem carries on down to y 14.
        hook.arcTo(QRectF(9.5, 7, 5, 5), 180, -270);
        hook.lineTo(12, 14);
        p.drawPath(hook);
        p.drawPoint(QPointF(12, 17));
        break;
    }
    case AppIconKind::calendarMonth:
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        // Six dots at x 8, 12 and 16 on y 14 and 18, which keeps them between the header line at y
        // 10 and the frame's foot at y 21.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col) p.drawPoint(QPointF(8 + col * 4, 14 + row * 4));
        break;
    case AppIconKind::eventAvailable:
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        p.drawLine(QPointF(8, 15.5), QPointF(11, 18));
        p.drawLine(QPointF(11, 18), QPointF(16, 13));
        break;
    case AppIconKind::spa: {
        // Lotus: a centre petal between two side petals.
        QPainterPath centre;
        centre.moveTo(12, 19);
        // The control points at x 8 pull the curve without lying on it: halfway along it reaches x
        // 9, so the petal is about 6 units wide, not 8.
        centre.cubicTo(8, 15, 8, 9, 12, 4);
        centre.cubicTo(16, 9, 16, 15, 12, 19);
        p.drawPath(centre);
        QPainterPath left;
        left.moveTo(12, 19);
        left.cubicTo(6, 19, 3, 15, 3, 10);
        left.cubicTo(6, 10, 8.5, 11.5, 9.5, 13);
        p.drawPath(left);
        QPainterPath right;
        // Mirrors the left petal about x 12: each x is 24 minus its partner's, as 9.5 becomes
        // 14.5. A change to one petal has to be made in the other.
        right.moveTo(12, 19);
        right.cubicTo(18, 19, 21, 15, 21, 10);
        right.cubicTo(18, 10, 15.5, 11.5, 14.5, 13);
        p.drawPath(right);
        break;
    }
    case AppIconKind::meetingRoom: {
        // Open door in its frame.
        p.drawLine(QPointF(3, 21), QPointF(21, 21));
        p.drawLine(QPointF(5, 21), QPointF(5, 3));
        p.drawLine(QPointF(5, 3), QPointF(19, 3));
        p.drawLine(QPointF(19, 3), QPointF(19, 21));
        QPainterPath door;
        // The path needs no closing: the hinge side lies on the frame's left post at x 5, and the
        // free edge ends on the floor line at y 21.
        door.moveTo(5, 3);
        door.lineTo(13, 5);
        door.lineTo(13, 21);
        p.drawPath(door);
        p.drawPoint(QPointF(11, 12));
        break;
    }
    default:
        return false;
    }
    return true;
}

// The top bar's glyphs: search, notifications, logout, the chevrons, the
// menu and the appearance switch.
bool drawTopBarGlyph(QPainter& p, AppIconKind kind) {
    switch (kind) {
    case AppIconKind::lightMode:
        // Sun: a disc with eight rays.
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            // Rays start at radius 7, well clear of the disc's radius 4, whereas the gear's teeth
            // begin on their ring; that gap is what sets the two glyphs apart at small sizes.
            const double a = i * std::numbers::pi / 4.0;
            p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)),
                       QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
        }
        break;
    case AppIconKind::darkMode: {
        // Crescent moon: a disc with a smaller one cut out of its upper right.
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 8, 8);
        QPainterPath bite;
        bite.addEllipse(QPointF(16.5, 8), 6.5, 6.5);
        // Subtracting gives one outline around the remaining area, so the pen also follows the
        // inner curve. Drawing the two discs separately would show two crossing circles.
        p.drawPath(disc.subtracted(bite));
        break;
    }
    case AppIconKind::search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case AppIconKind::notifications: {
        // A bell with its clapper.
        QPainterPath bell;
        bell.moveTo(5, 17);
        bell.lineTo(19, 17);
        bell.lineTo(17.5, 15);
        bell.lineTo(17.5, 10.5);
        // The two curves meet at (12, 4.5) with their control points level on either side, at x 15
        // and x 9, so the crown has no kink.
        bell.cubicTo(17.5, 7, 15, 4.5, 12, 4.5);
        bell.cubicTo(9, 4.5, 6.5, 7, 6.5, 10.5);
        bell.lineTo(6.5, 15);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(10.5, 20), QPointF(13.5, 20));
        break;
    }
    case AppIconKind::logout:
        // A door frame open on the left with an arrow leaving it.
        p.drawLine(QPointF(10, 4), QPointF(4, 4));
        p.drawLine(QPointF(4, 4), QPointF(4, 20));
        p.drawLine(QPointF(4, 20), QPointF(10, 20));
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawLine(QPointF(16, 8), QPointF(20, 12));
        p.drawLine(QPointF(16, 16), QPointF(20, 12));
        break;
    case AppIconKind::chevronLeft:
        p.drawLine(QPointF(15, 5), QPointF(8, 12));
        p.drawLine(QPointF(8, 12), QPointF(15, 19));
        break;
    case AppIconKind::chevronRight:
        p.drawLine(QPointF(9, 5), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(9, 19));
        break;
    case AppIconKind::menu:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawLine(QPointF(4, 17), QPointF(20, 17));
        break;
    default:
        return false;
    }
    return true;
}

// The small marks of forms and lists: a chosen radio button, a tick, a dot,
// close, add, expand, forward and open elsewhere.
bool drawMarkGlyph(QPainter& p, AppIconKind kind, const QColor& color) {
    switch (kind) {
    case AppIconKind::openInNew: {
        QPainterPath frame;
        frame.moveTo(11, 5);
        frame.lineTo(5, 5);
        frame.lineTo(5, 19);
        frame.lineTo(19, 19);
        frame.lineTo(19, 13);
        p.drawPath(frame);
        p.drawLine(QPointF(11, 13), QPointF(19, 5));
        p.drawLine(QPointF(14, 5), QPointF(19, 5));
        p.drawLine(QPointF(19, 5), QPointF(19, 10));
        break;
    }
    case AppIconKind::radioChecked:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The ring has to be drawn before this line, while there is still a pen. The inner disc is
        // brush only, and neither setting is put back here: the save and restore in
        // GlyphIconEngine::paint undo both.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 5, 5);
        break;
    case AppIconKind::arrowForward:
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawLine(QPointF(13, 5), QPointF(20, 12));
        p.drawLine(QPointF(13, 19), QPointF(20, 12));
        break;
    case AppIconKind::expandMore:
        p.drawLine(QPointF(6, 9), QPointF(12, 15));
        p.drawLine(QPointF(18, 9), QPointF(12, 15));
        break;
    case AppIconKind::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case AppIconKind::check:
        p.drawLine(QPointF(4.5, 12.5), QPointF(9.5, 17.5));
        p.drawLine(QPointF(9.5, 17.5), QPointF(19.5, 6.5));
        break;
    case AppIconKind::dot:
        // Without a pen the disc keeps its radius of 5; the 2-unit stroke would widen it to 6.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 5, 5);
        break;
    case AppIconKind::add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    default:
        return false;
    }
    return true;
}

// The glyphs of actions in lists, forms and the transaction window: delete,
// show or hide, print, person, lock, edit, and the grid and list views.
bool drawActionGlyph(QPainter& p, AppIconKind kind) {
    switch (kind) {
    case AppIconKind::deleteOutline: {
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        QPainterPath bin;
        // The bin is left open at the top because the lid line at y 6.5 already closes it.
        bin.moveTo(6, 6.5);
        bin.lineTo(7, 20.5);
        bin.lineTo(17, 20.5);
        bin.lineTo(18, 6.5);
        p.drawPath(bin);
        p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    }
    case AppIconKind::visibility:
    case AppIconKind::visibilityOff: {
        // An eye; struck through when the text is hidden.
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        eye.cubicTo(5.5, 6.5, 9, 5, 12, 5);
        eye.cubicTo(15, 5, 18.5, 6.5, 21.5, 12);
        eye.cubicTo(18.5, 17.5, 15, 19, 12, 19);
        eye.cubicTo(9, 19, 5.5, 17.5, 2.5, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // Both kinds share the drawing above, so a change to the eye shows in both; this stroke is
        // their only difference.
        if (kind == AppIconKind::visibilityOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case AppIconKind::print:
        // A printer: paper in, body, paper out.
        p.drawRect(QRectF(7, 3.5, 10, 5));
        p.drawRoundedRect(QRectF(3.5, 8.5, 17, 8), 2, 2);
        p.drawRect(QRectF(7, 13.5, 10, 7));
        break;
    case AppIconKind::person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16);
        break;
    case AppIconKind::lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 3.5, 8, 12), 0, 180 * 16);
        // The arc's ellipse has its centre at y 9.5, so the shackle ends there; these two lines
        // bridge the last unit to the body's top edge at y 10.5.
        p.drawLine(QPointF(8, 9.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9.5), QPointF(16, 10.5));
        break;
    case AppIconKind::edit: {
        // A pencil.
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(5, 15.5);
        pencil.lineTo(15.5, 5);
        pencil.lineTo(19, 8.5);
        pencil.lineTo(8.5, 19);
        pencil.closeSubpath();
        p.drawPath(pencil);
        // Marks off the pencil's end, parallel to its short edge from (15.5, 5) to (19, 8.5); both
        // ends of the line lie exactly on the long sides.
        p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
        break;
    }
    case AppIconKind::gridView:
        p.drawRect(QRectF(4, 4, 6.5, 6.5));
        p.drawRect(QRectF(13.5, 4, 6.5, 6.5));
        p.drawRect(QRectF(4, 13.5, 6.5, 6.5));
        p.drawRect(QRectF(13.5, 13.5, 6.5, 6.5));
        break;
    case AppIconKind::listView:
        for (const double y : {6.0, 12.0, 18.0}) {
            // The one-unit line with its round caps becomes a bullet 3 units long and 2 high.
            p.drawLine(QPointF(4, y), QPointF(5, y));
            p.drawLine(QPointF(8.5, y), QPointF(20, y));
        }
        break;
    default:
        return false;
    }
    return true;
}

// Paints one glyph on a 24 × 24 grid; each family draws its own glyphs and
// answers false for the others (the filled marks take the colour as a brush too).
void drawGlyph(QPainter& p, AppIconKind kind, const QColor& color) {
    // The width is in grid units and scales with the painter: 2 pixels for an icon of 24 pixels, 4
    // for one of 48.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The first family that answers true stops the chain, so no later one draws over it. The
    // answer of the last family is not looked at: a kind that none of them knows leaves the icon
    // blank without any error.
    if (drawShopGlyph(p, kind) || drawMoneyGlyph(p, kind) || drawPeopleGlyph(p, kind) || drawTopBarGlyph(p, kind) ||
        drawMarkGlyph(p, kind, color))
        return;
    drawActionGlyph(p, kind);
}

// Draws on demand instead of holding pixmaps, so the icon is sharp at the size asked for. Kind and
// colour are fixed at construction; another colour means another QIcon, as ThemedGlyph::apply
// makes.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(AppIconKind kind, QColor color) : _kind(kind), _color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The transform, opacity, pen and brush changed from here on belong to a painter the
        // caller goes on using, so they must be undone by the restore at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The glyph stays square and centred in the rectangle. In one of 40 × 24, side is 24, the
        // origin moves 8 to the right, and the scale is 1.
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        // Only the disabled mode looks different; active and selected icons are drawn like normal
        // ones, and the on/off state is ignored.
        if (mode == QIcon::Disabled) painter->setOpacity(0.38);
        drawGlyph(*painter, _kind, _color);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new QPixmap has undefined content, and the glyph covers only part of it, so it has to
        // be cleared first.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // QIcon clones its engine when a shared icon has to detach; kind and colour are the whole
    // state, so the copy draws the same.
    QIconEngine* clone() const override { return new GlyphIconEngine(_kind, _color); }
    QString key() const override { return QStringLiteral("quorvel_glyph"); }

private:
    AppIconKind _kind;
    QColor _color;
};

// Keeps a widget's glyph in the colour of the appearance it stands in.
class ThemedGlyph final : public QObject {
public:
    // The owner is also the QObject parent, so the glyph is deleted with its widget and needs no
    // clean-up elsewhere.
    ThemedGlyph(QWidget* owner, AppIconKind kind, IconInk ink, int size)
        : QObject(owner), _owner(owner), _kind(kind), _ink(ink), _size(size) {
        owner->installEventFilter(this);
        apply();
    }

    void change(AppIconKind kind, IconInk ink, int size) {
        _kind = kind;
        _ink = ink;
        _size = size;
        // Forgets the last ink. Otherwise apply would return early when the kind or size changed
        // but the colour did not, and the old glyph would stay.
        _applied = QColor();
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        // A new parent can put the widget under another appearance, and the other events arrive
        // when its look is set up or changed. apply then reads the palette afresh, as nothing
        // about the appearance is stored here.
        case QEvent::ParentChange:
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            if (watched == _owner) apply();
            break;
        default:
            break;
        }
        // The event is only observed; returning true would keep it from the widget itself.
        return false;
    }

private:
    void apply() {
        const AppPalette palette = AppPalette::of(_owner);
        QColor ink;
        switch (_ink) {
        case IconInk::text: ink = palette.textPrimary(); break;
        case IconInk::secondary: ink = palette.textSecondary(); break;
        // Accent and error inks are checked against the surface colour and shifted if their
        // contrast is below 3.0. The present palette passes in both appearances (the light accent
        // on white gives about 5.2), so the shift matters once those colours change.
        case IconInk::accent: ink = AppPalette::readable(palette.primary(), palette.surface(), 3.0); break;
        case IconInk::error: ink = AppPalette::readable(palette.error(), palette.surface(), 3.0); break;
        case IconInk::onAccent: ink = palette.onPrimary(); break;
        }
        // One change of appearance can send several events; this spares the widget a new icon for
        // each. The colour starts out invalid, so the first call gets through.
        if (ink == _applied) return;
        _applied = ink;
        const QIcon icon = appIcon(_kind, ink);
        // A button gets the icon itself and draws it at its own icon size, so _size counts only
        // for the label below, which needs a finished pixmap.
        if (auto* button = qobject_cast<QAbstractButton*>(_owner)) button->setIcon(icon);
        if (auto* label = qobject_cast<QLabel*>(_owner)) label->setPixmap(icon.pixmap(_size, _size));
    }

    QWidget* _owner;
    AppIconKind _kind;
    IconInk _ink;
    int _size;
    QColor _applied;
};

// The widget must not be null; both setThemedIcon overloads check that before they call.
void attachGlyph(QWidget* widget, AppIconKind kind, IconInk ink, int size) {
    if (auto* glyph = widget->findChild<ThemedGlyph*>(QString(), Qt::FindDirectChildrenOnly)) {
        glyph->change(kind, ink, size);
        return;
    }
    new ThemedGlyph(widget, kind, ink, size);
}

}  // namespace

void setThemedIcon(QAbstractButton* button, AppIconKind kind, IconInk ink) {
    // The size of 0 is a filler, since a button's glyph does not use it.
    if (button) attachGlyph(button, kind, ink, 0);
}

void setThemedIcon(QLabel* label, AppIconKind kind, int size, IconInk ink) {
    if (label) attachGlyph(label, kind, ink, size);
}

// Black is a neutral choice for icons that go through paintIcon, which replaces the colour and
// keeps only the coverage.
QIcon appIcon(AppIconKind kind) { return appIcon(kind, Qt::black); }

// The QIcon takes ownership of the engine, so nothing here deletes it.
QIcon appIcon(AppIconKind kind, const QColor& color) { return QIcon(new GlyphIconEngine(kind, color)); }

void paintIcon(QPainter& painter, const QRectF& target, const QIcon& icon, const QColor& color) {
    // An empty target also covers negative sizes, so the pixmap below has at least one pixel each
    // way.
    if (icon.isNull() || target.isEmpty()) return;
    // The mask is made in device pixels to stay sharp on scaled screens, rounded up so no edge is
    // lost: a target 18.5 wide at ratio 1.5 needs 27.75 and gets 28 pixels.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(static_cast<int>(std::ceil(target.width() * ratio)),
                       static_cast<int>(std::ceil(target.height() * ratio)));
    QPixmap pm(pixels);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        icon.paint(&p, QRect(QPoint(0, 0), pixels));
        // SourceIn keeps the fill only where the icon has already been painted, scaled by its
        // alpha, so soft edges stay soft. The icon must therefore be painted first; a translucent
        // colour makes the result translucent too.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
    }
    // Set only after the inner painter has ended, because the mask was drawn in plain pixels. From
    // here on the pixmap counts as its pixel size divided by ratio, which brings it back to the
    // target's logical size.
    pm.setDevicePixelRatio(ratio);
    painter.drawPixmap(target.topLeft(), pm);
}

}  // namespace quorvel_app
