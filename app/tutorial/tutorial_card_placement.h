#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace quorvel_app::tutorial {

// Where the tour's card goes, in logical pixels of the window. Exactly one of
// top and bottom is set.
struct TutorialCardPlacement {
    double left = 0;
    std::optional<double> top;
    std::optional<double> bottom;
    std::optional<double> maxHeight;

    friend bool operator==(const TutorialCardPlacement&, const TutorialCardPlacement&) = default;
};

namespace tutorial_card_placement {

inline constexpr double kHighlightGrowth = 7;
// The least room a placement below or above the target needs.
inline constexpr double kMinimumCardRoom = 240;

// The target grown by 7 on every side and cut to the window; none when there
// is no target or nothing of it is inside the window.
std::optional<QRectF> highlightFor(const std::optional<QRectF>& target, const QSizeF& window);
// 420 on windows at least 520 wide, else the width less 16 on each side.
double cardWidthFor(double windowWidth);
// Next to the highlight where there is room, else over its lower part, else
// centred or at the bottom. Never fails, however small the window.
TutorialCardPlacement placementFor(const QSizeF& window, const std::optional<QRectF>& highlight,
                                    const QMarginsF& padding, double cardWidth);

}  // namespace tutorial_card_placement

}  // namespace quorvel_app::tutorial
