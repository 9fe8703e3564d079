#pragma once

class QAbstractScrollArea;

namespace quorvel_app {

// The scroll behaviour of the whole app: lists and strips also scroll by
// dragging, with the mouse as with touch, pen and trackpad.
class QuorvelScrollBehavior {
public:
    // Lets `area` be dragged to scroll with the left mouse button or a touch.
    static void apply(QAbstractScrollArea* area);
};

}  // namespace quorvel_app
