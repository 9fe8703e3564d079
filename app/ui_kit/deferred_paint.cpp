#include "app/ui_kit/deferred_paint.h"

#include <QWidget>

namespace quorvel_app::ui_kit {

void changeThenUpdate(QWidget& widget, const std::function<void()>& change) {
    // Painted with the frame that turns updates back on, as is.
    if (!widget.updatesEnabled()) {
        change();
        return;
    }
    // A widget whose updates are off ignores repaint(); update() then asks
    // for one paint at the next frame, however many changes it follows.
    widget.setUpdatesEnabled(false);
    change();
    widget.setUpdatesEnabled(true);
    widget.update();
}

}  // namespace quorvel_app::ui_kit
