/*
 * Paints the program's icon from vector shapes for each size asked for, and works out which two
 * sizes a window needs at a monitor's DPI.
 */
#include "host/program_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace host {

QPixmap programIconImage(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined; without this the corners outside the rounded square
    // would show them.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below lie on a 24 by 24 grid: at size 48 the factor is 2, so the 1.6 pen
    // paints 3.2 pixels wide.
    p.scale(size / 24.0, size / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2563EB));
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 5, 5);
    // The storefront: awning over a shop front with a door, in white.
    QPen pen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath awning;
    awning.moveTo(6, 6);
    awning.lineTo(18, 6);
    awning.lineTo(19.2, 10);
    awning.lineTo(4.8, 10);
    awning.closeSubpath();
    p.drawPath(awning);
    p.drawLine(QPointF(6.2, 10.5), QPointF(6.2, 18));
    p.drawLine(QPointF(17.8, 10.5), QPointF(17.8, 18));
    p.drawLine(QPointF(5.2, 18), QPointF(18.8, 18));
    p.drawRect(QRectF(10.4, 13.5, 3.2, 4.5));
    return pixmap;
}

QIcon programIcon() {
    QIcon icon;
    for (const int size : kProgramIconSizes) icon.addPixmap(programIconImage(size));
    return icon;
}

WindowIconSizes windowIconSizes(int dpi) {
    // At 120 DPI, 16 gives 20 and 32 gives 40.
    const auto scaled = [dpi](int logical) { return static_cast<int>(std::lround(logical * dpi / 96.0)); };
    return {scaled(16), scaled(32)};
}

}  // namespace host
