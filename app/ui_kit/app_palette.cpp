/*
 * Supplies the colours of the light and the dark appearance. A boolean property on a widget marks
 * the appearance for everything beneath it; a palette made for a widget finds that mark through
 * its parents, and its colour methods then choose between two fixed values. The remaining methods
 * calculate with colours: they mix them, measure contrast and shift an ink until it stands out
 * from its background.
 */
#include "app/ui_kit/app_palette.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quorvel_app {

namespace {
QColor pick(bool light, QRgb lightValue, QRgb darkValue) {
    return QColor::fromRgba(light ? lightValue : darkValue);
}
}  // namespace

AppPalette AppPalette::of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        // The nearest mark wins, starting with the widget itself, so a part of a window can differ
        // from the rest. With no mark, or a null widget, the light appearance applies.
        const QVariant flag = w->property(kLightProperty);
        if (flag.isValid()) return AppPalette(flag.toBool());
    }
    return AppPalette(true);
}

void AppPalette::install(QWidget* root, bool light) {
    root->setProperty(kLightProperty, light);
}

QColor AppPalette::primary() const { return pick(_light, 0xFF2563EB, 0xFF0EA5E9); }
// White on the dark appearance's accent would reach a contrast of only about 2.8, while this dark
// ink reaches about 6.4.
QColor AppPalette::onPrimary() const { return pick(_light, 0xFFFFFFFF, 0xFF111827); }
QColor AppPalette::secondary() const { return pick(_light, 0xFFEF4444, 0xFFF87171); }
QColor AppPalette::tertiary() const { return pick(_light, 0xFF22C55E, 0xFF10B981); }
QColor AppPalette::error() const { return pick(_light, 0xFFD32F2F, 0xFFF87171); }
QColor AppPalette::pageBackground() const { return pick(_light, 0xFFF8FAFC, 0xFF111827); }
QColor AppPalette::surface() const { return pick(_light, 0xFFFFFFFF, 0xFF1F2937); }
QColor AppPalette::textPrimary() const { return pick(_light, 0xFF1E293B, 0xFFF9FAFB); }
QColor AppPalette::textSecondary() const { return pick(_light, 0xFF475569, 0xFFD1D5DB); }
QColor AppPalette::textMuted() const { return pick(_light, 0xFF64748B, 0xFF9CA3AF); }
QColor AppPalette::outline() const { return pick(_light, 0xFFCBD5E1, 0xFF374151); }

QColor AppPalette::withOpacity(QColor color, double opacity) {
    // Replaces the colour's own alpha and does not multiply it.
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor AppPalette::blend(const QColor& base, const QColor& tint, double opacity) {
    // The tint's own alpha counts as well, and the result is opaque. With a = 0.5, a channel of
    // 255 under 55 becomes 155.
    const double a = std::clamp(opacity, 0.0, 1.0) * tint.alphaF();
    auto channel = [a](int under, int over) {
        return static_cast<int>(std::lround(under + (over - under) * a));
    };
    return QColor(channel(base.red(), tint.red()), channel(base.green(), tint.green()),
                  channel(base.blue(), tint.blue()));
}

namespace {
double relativeLuminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
}  // namespace

double AppPalette::contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero for black; white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor AppPalette::readable(const QColor& ink, const QColor& background, double ratio) {
    QColor opaque = blend(background, ink, 1.0);
    if (contrast(opaque, background) >= ratio) return opaque;
    // Near luminance 0.18 black and white contrast equally well, at about 4.6, so each background
    // moves the ink towards the end with more room.
    const bool darken = relativeLuminance(background) > 0.18;
    float h = 0, s = 0, l = 0, a = 0;
    opaque.getHslF(&h, &s, &l, &a);
    for (int step = 0; step < 100; ++step) {
        l = std::clamp(l + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        const QColor candidate = QColor::fromHslF(h, s, l);
        // At either end of the lightness range the candidate is returned even if it misses the
        // ratio, as no further step could help.
        if (contrast(candidate, background) >= ratio || l <= 0.0f || l >= 1.0f) return candidate;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace quorvel_app
