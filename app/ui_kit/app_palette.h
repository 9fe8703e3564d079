#pragma once

#include "app/ui_kit/theme_root.h"

#include <QColor>

class QWidget;

namespace quorvel_app {

// The colours of every role in the light or the dark appearance. One per
// engine: the app root keeps the flag of the theme in force on its widget and
// every page and component reads it at paint time through AppPalette::of, so
// a theme switch recolours what is already built at its next repaint.
class AppPalette {
public:
    // The dynamic property of the root widget that carries the light flag
    // (dialogs find the root by it).
    static constexpr const char* kLightProperty = ui_kit::kThemeRootProperty;

    explicit AppPalette(bool light = true) : _light(light) {}

    // The palette in force for `widget`: the flag of its nearest ancestor that
    // carries one (the app root), else light.
    static AppPalette of(const QWidget* widget);
    // Puts the flag on `root` (the app root does this at every build).
    static void install(QWidget* root, bool light);

    bool isLight() const { return _light; }
    void setLight(bool light) { _light = light; }

    QColor primary() const;
    QColor onPrimary() const;
    QColor secondary() const;
    QColor tertiary() const;
    QColor error() const;
    QColor pageBackground() const;
    QColor surface() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textMuted() const;
    QColor outline() const;

    // `color` with its opacity set to `opacity` (0..1).
    static QColor withOpacity(QColor color, double opacity);
    // `tint` at `opacity` blended onto the opaque `base`; the result is opaque.
    static QColor blend(const QColor& base, const QColor& tint, double opacity);
    // `tint` at `opacity` over this palette's surface.
    QColor tintOverSurface(const QColor& tint, double opacity) const { return blend(surface(), tint, opacity); }

    // The contrast ratio of two opaque colours, 1 to 21, as the accessibility
    // guidelines define it (text wants 4.5, large text and icons 3).
    static double contrast(const QColor& a, const QColor& b);
    // `ink` darkened on a light background, or lightened on a dark one, just
    // enough to reach `ratio` against `background`: accent colours stay
    // recognisable while their text stays readable.
    static QColor readable(const QColor& ink, const QColor& background, double ratio = 4.5);
    // `ink` made readable on this palette's surface.
    QColor readableOnSurface(const QColor& ink) const { return readable(ink, surface()); }

private:
    bool _light;
};

}  // namespace quorvel_app
