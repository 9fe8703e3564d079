#pragma once

// What a person sees wrong on a screen, found from the widgets as they are
// laid out and from the window's own pixels: text that does not fit its
// widget (unless it is elided on purpose, with the full text in its tooltip
// and accessible name), a page or list that scrolls sideways, a row squeezed
// narrower than it needs, and text or icons too faint against what lies
// behind them.

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace layout_checks {

// The contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor& a, const QColor& b);
// The most frequent colour of `rect` in `image`: the background behind a text.
QColor dominantColor(const QImage& image, const QRect& rect);
// The colour of `rect` that stands out most against `background`: the ink of
// an icon drawn there.
QColor strongestInk(const QImage& image, const QRect& rect, const QColor& background);

// Every fault of `window` (a top-level widget) as it is shown now, one line
// each: "<widget>: <what is wrong>".
QStringList faultsOf(QWidget* window);

}  // namespace layout_checks
