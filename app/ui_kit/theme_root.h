#pragma once

class QWidget;

namespace quorvel_app::ui_kit {

// The property that the root of a window's app carries, with its appearance
// (true: light). The theme's colours and style sheet hang off that widget, so
// a window opened under it takes them; one opened beside it does not.
inline constexpr const char* kThemeRootProperty = "quorvelLightTheme";

// The widget under which a window opened over `parent` takes the app's
// theme: `parent` itself when it lies under the app's root, else the root
// inside `parent`'s window (the program's own window holds the app's root
// below it), else `parent`.
QWidget* themedParentFor(QWidget* parent);

}  // namespace quorvel_app::ui_kit
