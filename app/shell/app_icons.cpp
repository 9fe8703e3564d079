/*
 * Draws the app's icons as vector strokes on demand. An icon wraps an engine that holds just its
 * kind; when Qt paints it, the engine fits a 24-unit square into the given rectangle and strokes
 * the glyph there in black. Colour is applied afterwards: the tinting function renders the icon
 * into a temporary pixmap and swaps the black for the wanted colour, using only the alpha of the
 * strokes.
 */
#include "app/shell/app_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace stallwick_app {

namespace {

// Paints one glyph on a 24 × 24 grid.
void drawGlyph(QPainter& p, AppIconKind kind) {
    // The width is in grid units and scales with the glyph: on a 48-pixel square this stroke is 4
    // pixels wide.
    QPen pen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case AppIconKind::storefront: {
        // Awning over a shop front with a door.
        QPainterPath awning;
        awning.moveTo(4, 4);
        awning.lineTo(20, 4);
        awning.lineTo(21.5, 9.5);
        awning.lineTo(2.5, 9.5);
        awning.closeSubpath();
        p.drawPath(awning);
        p.drawLine(QPointF(8.5, 4), QPointF(7.8, 9.5));
        p.drawLine(QPointF(15.5, 4), QPointF(16.2, 9.5));
        p.drawLine(QPointF(4, 10), QPointF(4, 20));
        p.drawLine(QPointF(20, 10), QPointF(20, 20));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        p.drawRect(QRectF(10, 14, 4, 6));
        break;
    }
    case AppIconKind::openInNew: {
        // The frame stays open from (11, 5) to (19, 13), which leaves that corner free for the
        // arrow.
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
        // Without a pen the dot keeps its radius of 5; the ring's stroke begins at 8, so a gap of
        // 3 units remains.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(12, 12), 5, 5);
        break;
    case AppIconKind::arrowForward:
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawLine(QPointF(13, 5), QPointF(20, 12));
        p.drawLine(QPointF(13, 19), QPointF(20, 12));
        break;
    case AppIconKind::deleteOutline: {
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        QPainterPath bin;
        bin.moveTo(6, 6.5);
        bin.lineTo(7, 20.5);
        bin.lineTo(17, 20.5);
        bin.lineTo(18, 6.5);
        p.drawPath(bin);
        p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    }
    }
}

class GlyphIconEngine final : public QIconEngine {
public:
    explicit GlyphIconEngine(AppIconKind kind) : _kind(kind) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The shorter side sets the scale and the spare length is split evenly: a 48 × 32
        // rectangle gives side 32 and a shift of 8 to the right.
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        if (mode == QIcon::Disabled) painter->setOpacity(0.38);
        drawGlyph(*painter, _kind);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new pixmap has undefined content until it is filled.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(_kind); }
    QString key() const override { return QStringLiteral("stallwick_glyph"); }

private:
    AppIconKind _kind;
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon appIcon(AppIconKind kind) { return QIcon(new GlyphIconEngine(kind)); }

void paintIcon(QPainter& painter, const QRectF& target, const QIcon& icon, const QColor& color) {
    if (icon.isNull() || target.isEmpty()) return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that no fraction is cut off: 20.5 units at ratio 1.25 are 25.6 pixels, stored
    // as 26.
    const QSize pixels(static_cast<int>(std::ceil(target.width() * ratio)),
                       static_cast<int>(std::ceil(target.height() * ratio)));
    QPixmap pm(pixels);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        icon.paint(&p, QRect(QPoint(0, 0), pixels));
        // SourceIn keeps the alpha already painted and takes the colour from the fill, so the
        // strokes are tinted and the rest stays transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
    }
    // Set only after painting, which worked in raw pixels; 30 pixels at ratio 1.5 are then drawn
    // 20 units wide.
    pm.setDevicePixelRatio(ratio);
    painter.drawPixmap(target.topLeft(), pm);
}

}  // namespace stallwick_app
