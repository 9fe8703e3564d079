/*
 * Paints the check box indicator in the colours of the theme in force and leaves every other
 * primitive to the wrapped style. After install, Qt calls drawPrimitive at paint time. The palette
 * is looked up on each call, so no colour is kept across a theme switch.
 */
#include "app/ui_kit/check_box_style.h"

#include "app/ui_kit/app_palette.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace quorvel_app {

void CheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const AppPalette palette = AppPalette::of(widget);
    const bool enabled = option->state & State_Enabled;
    const bool ticked = option->state & State_On;
    const bool partly = option->state & State_NoChange;
    // Taking off 2 leaves a margin of 1 for the outline, whose 1.5 pen reaches 0.75 beyond the
    // box: an 18 by 18 rect gives a side of 16.
    const qreal side = std::min(option->rect.width(), option->rect.height()) - 2.0;
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option->rect).center());
    const QColor ink = enabled ? palette.primary() : palette.textMuted();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (ticked || partly) {
        painter->setPen(QPen(ink, 1.5));
        painter->setBrush(ink);
    } else {
        painter->setPen(QPen(enabled ? palette.textSecondary() : palette.textMuted(), 1.5));
        painter->setBrush(palette.surface());
    }
    painter->drawRoundedRect(box, 3, 3);
    painter->setPen(QPen(palette.onPrimary(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (ticked) {
        QPainterPath tick;
        // The points are fractions of the side, so the tick scales with the box.
        tick.moveTo(box.left() + 0.24 * side, box.top() + 0.52 * side);
        tick.lineTo(box.left() + 0.43 * side, box.top() + 0.72 * side);
        tick.lineTo(box.left() + 0.78 * side, box.top() + 0.30 * side);
        painter->drawPath(tick);
    } else if (partly) {
        painter->drawLine(QPointF(box.left() + 0.25 * side, box.center().y()),
                          QPointF(box.right() - 0.25 * side, box.center().y()));
    }
    painter->restore();
}

void CheckBoxStyle::install() {
    if (qobject_cast<const CheckBoxStyle*>(QApplication::style())) return;
    // The base is made anew from its name, because setStyle deletes the application style it
    // replaces.
    QApplication::setStyle(new CheckBoxStyle(QApplication::style()->name()));
}

}  // namespace quorvel_app
