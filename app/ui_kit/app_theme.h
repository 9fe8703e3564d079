#pragma once

#include "app/ui_kit/app_palette.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace quorvel_app::ui_kit {
enum class Tone;
}

namespace quorvel_app {

// The typefaces and component styles of the app's one theme, light or dark.
// Space Grotesk sets body, label and title text; Syne the display and
// headline styles and dialog titles.
namespace app_theme {

inline const QString kBodyFamily = QStringLiteral("Space Grotesk");
inline const QString kDisplayFamily = QStringLiteral("Syne");

enum class TextStyle {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
    dialogTitle,
};

// The font of a text style (pixel size and weight as the theme sets them).
QFont font(TextStyle style);
// `style`'s font with another weight.
QFont font(TextStyle style, QFont::Weight weight);
// `base` in bold, `factor` times as large, in pixels or in points as `base`
// gives its size (the body font gives pixels).
QFont boldScaled(QFont base, double factor);

// The folder of the bundled TTFs: "assets/fonts" beside the app library.
QString fontsDirectory();
// Adds every TTF of `directory` to the process's fonts, once per family: a
// second app instance finds them loaded. Missing files are no error (the
// system's fonts stand in); returns the families now available of the two.
QStringList loadFonts(const QString& directory);
bool hasFamily(const QString& family);
// loadFonts, then the body font made the application's, before any root is
// built: setting the application's font tells every window of the process
// (later, through a posted event), and a root that was one then would lay
// itself out a second time.
void prepareTypefaces(const QString& directory);

// The widget palette of the appearance, for the standard widgets.
QPalette widgetPalette(const AppPalette& palette);
// The component styles (fields, buttons, dialogs, menus, tooltips).
QString styleSheet(const AppPalette& palette);
// The colour of a text tone (ui_kit::setTone) in the appearance: readable on
// its surfaces and on the page background.
QColor toneColor(const AppPalette& palette, ui_kit::Tone tone);

// Applies the appearance to `root` and everything under it: the palette flag
// that the shared components read, the widget palette, the body font and the
// component styles; then repaints what is already built.
void apply(QWidget* root, const AppPalette& palette);

}  // namespace app_theme

}  // namespace quorvel_app
