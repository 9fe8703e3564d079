#pragma once

#include <QList>

#include <string>

class QWidget;

namespace testing_support {

// What Tab does in a form, as a person pressing it sees it.
struct TabWalk {
    QList<QWidget*> stops;    // where the focus went, `start` first, until it came back to `start`
    QWidget* trap = nullptr;  // a field that Tab does not leave (a text box that takes the Tab)
};

// Presses Tab, as key events to whatever has the focus, from `start` until
// the focus is back at `start`, stays put, or leaves `scope` (by default
// `start`'s window). A table is one stop: Tab may go through its cells
// before it leaves, as through a date's day, month and year. The window
// must be shown and active.
TabWalk walkTabOrder(QWidget* start, QWidget* scope = nullptr, int limit = 400);

// The faults of the tab order from `start` within `scope`: a field Tab
// cannot leave, a stop that comes before the previous one in reading order
// (a row above, or further left on the same row; a column further right is
// read after the one before it), and a visible, enabled
// field of `scope` that Tab never reaches. One line each, naming the fields
// by their accessible names; empty when the order is sound.
std::string tabOrderProblems(QWidget* start, QWidget* scope = nullptr);

// The same from the first field Tab reaches in `window` (a dialog), after
// making the window active.
std::string windowTabOrderProblems(QWidget* window);

}  // namespace testing_support
