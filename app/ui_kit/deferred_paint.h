#pragma once

#include <functional>

class QWidget;

namespace quorvel_app::ui_kit {

// Runs `change` on `widget` and has the widget painted with the next frame
// instead of inside the change. Some of Qt's widgets paint at once when told
// a new figure (a progress bar whose value moves or whose range resets it);
// a figure told many times in one turn would paint as often, and each paint
// of a large window waits for the fills it splits over Qt's threads. Here the
// paints of a turn come together in one.
void changeThenUpdate(QWidget& widget, const std::function<void()>& change);

}  // namespace quorvel_app::ui_kit
