/*
 * Plain geometry without shared state: the target's rectangle becomes a highlight, and the
 * highlight, the window, its padding and a card width become a position. placementFor tries its
 * candidate places in a fixed order and returns the first that fits, so moving one of its tests
 * changes which place wins.
 */
#include "app/tutorial/tutorial_card_placement.h"

#include <algorithm>

namespace quorvel_app::tutorial {

namespace tutorial_card_placement {

namespace {

// Clamp that stays defined when a window is too small for the bounds to make
// sense (lo above hi): the lower bound wins, so the card keeps its top or
// left edge inside the padding.
double clampTo(double value, double lo, double hi) {
    if (lo > hi) return lo;
    return std::clamp(value, lo, hi);
}

}  // namespace

std::optional<QRectF> highlightFor(const std::optional<QRectF>& target, const QSizeF& window) {
    if (!target) return std::nullopt;
    const QRectF grown = target->adjusted(-kHighlightGrowth, -kHighlightGrowth, kHighlightGrowth, kHighlightGrowth);
    const double left = std::max(grown.left(), 0.0);
    const double top = std::max(grown.top(), 0.0);
    const double right = std::min(grown.right(), window.width());
    const double bottom = std::min(grown.bottom(), window.height());
    // The test is made on the grown rectangle: in a window 800 wide, a target starting at 805
    // grows to 798 and leaves a strip 2 wide, while one starting at 810 grows to 803 and gives
    // none.
    if (left >= right || top >= bottom) return std::nullopt;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

double cardWidthFor(double windowWidth) { return windowWidth >= 520 ? 420 : windowWidth - 32; }

TutorialCardPlacement placementFor(const QSizeF& window, const std::optional<QRectF>& highlight,
                                    const QMarginsF& padding, double w) {
    const double W = window.width();
    const double H = window.height();
    const double topLimit = padding.top() + 16;
    const double bottomMargin = padding.bottom() + 16;
    const double available = H - topLimit - bottomMargin;
    // An assumed height used only to position the card; the real limit is maxHeight. With H 800
    // and no padding, available is 768, cardHeight 350 and centredTop 209 + 16 = 225.
    const double cardHeight = clampTo(available, 240, 350);
    const double centredLeft = clampTo((W - w) / 2, 16, W - w - 16);
    // The upper bound leaves the card at least 120 above the bottom margin, unless the window is
    // so low that topLimit wins.
    const double centredTop = clampTo((available - cardHeight) / 2 + topLimit, topLimit, H - bottomMargin - 120);

    auto fromTop = [&](double left, double top) {
        return TutorialCardPlacement{.left = left, .top = top, .bottom = std::nullopt, .maxHeight = H - top - bottomMargin};
    };
    auto fromBottom = [&](double left, double bottom, double maxHeight) {
        return TutorialCardPlacement{.left = left, .top = std::nullopt, .bottom = bottom, .maxHeight = maxHeight};
    };

    if (!highlight) return fromTop(centredLeft, centredTop);
    const QRectF& R = *highlight;
    const double alignedLeft = clampTo(R.center().x() - w / 2, 16, W - w - 16);
    const double besideTop = clampTo(R.center().y() - cardHeight / 2, topLimit, H - bottomMargin - cardHeight);
    // With H 800 and no padding, the highlight may end at 528 at the lowest: 528 + 16 + 240 = 784.
    const bool roomBelow = R.bottom() + 16 + kMinimumCardRoom <= H - bottomMargin;
    const bool wide = W >= 700;

    // Tested before the sides, so a target in the top quarter gets its card below even when there
    // is room beside it.
    if (R.center().y() < 0.25 * H && roomBelow) return fromTop(alignedLeft, R.bottom() + 16);
    // A target this large leaves little room around it, so the card lies over it, starting 55% of
    // the way down.
    if (wide && R.width() > 0.55 * W && R.height() > 0.4 * H)
        return fromTop(centredLeft, clampTo(R.top() + 0.55 * R.height(), topLimit, H - bottomMargin - cardHeight));
    // With W 1200 and w 420 the highlight may end at 764 at most; the card then spans 780 to 1200.
    if (wide && W - R.right() >= w + 16) return fromTop(R.right() + 16, besideTop);
    if (wide && R.left() >= w + 16) return fromTop(R.left() - w - 16, besideTop);
    if (roomBelow) return fromTop(alignedLeft, R.bottom() + 16);
    // Here bottom is the distance from the window's lower edge: with H 800, no padding and a
    // highlight starting at 600 it is 216, which ends the card at 584, and maxHeight is 568.
    if (wide && R.top() - 16 - kMinimumCardRoom >= topLimit)
        return fromBottom(alignedLeft, H - R.top() + 16, R.top() - 16 - topLimit);
    // A narrow window without room below puts the card at the bottom margin, where it may cover
    // the target.
    if (!wide) return fromBottom(centredLeft, bottomMargin, available);
    return fromTop(centredLeft, centredTop);
}

}  // namespace tutorial_card_placement

}  // namespace quorvel_app::tutorial
