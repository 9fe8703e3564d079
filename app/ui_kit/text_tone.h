#pragma once

class QWidget;

namespace quorvel_app::ui_kit {

// What a text says, which decides its colour. The theme gives every tone a
// colour that stays readable on the light and on the dark surfaces, so pages
// name the tone and never a colour of their own.
enum class Tone { normal, secondary, muted, accent, positive, warning, error };

// The name the theme's style sheet matches ("error" for Tone::error).
const char* toneName(Tone tone);
// Colours `widget`'s text (a label, a button) in `tone`, at once.
void setTone(QWidget* widget, Tone tone);

}  // namespace quorvel_app::ui_kit
