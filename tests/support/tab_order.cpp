#include "tests/support/tab_order.h"

#include "tests/support/run_task.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace testing_support {

namespace {

QString nameOf(const QWidget* widget) {
    if (!widget) return QStringLiteral("(nothing)");
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    if (!widget->objectName().isEmpty()) return widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className());
}

// The most presses of Tab that one field may keep the focus for.
constexpr int kPartsOfOneField = 40;

// The table or list a widget is, or edits a cell of.
QAbstractItemView* viewOf(QWidget* widget) {
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) return view;
    return nullptr;
}

QRect inWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// `b` reads before `a`: it sits wholly above it (and not in a column to its
// right, which is read after), or beside it and further left.
bool readsBefore(const QRect& b, const QRect& a) {
    if (b.left() > a.right()) return false;
    if (b.bottom() < a.top()) return true;
    const bool sameRow = b.top() <= a.bottom() && a.top() <= b.bottom();
    return sameRow && b.right() < a.left();
}

}  // namespace

TabWalk walkTabOrder(QWidget* start, QWidget* scope, int limit) {
    if (!scope) scope = start->window();
    TabWalk walk;
    start->setFocus(Qt::TabFocusReason);
    QWidget* current = QApplication::focusWidget();
    if (!current) return walk;
    // A table counts as one stop, its cells and their editors included.
    const auto stopOf = [](QWidget* widget) -> QWidget* {
        QAbstractItemView* view = viewOf(widget);
        return view ? view : widget;
    };
    walk.stops.append(stopOf(current));
    int stayed = 0;
    for (int i = 0; i < limit; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(current, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(current, &release);
        QWidget* next = QApplication::focusWidget();
        if (!next) break;
        // Tab may first go through the parts of one field (a table's cells, a
        // date's day, month and year); one that never lets go is a trap.
        if (stopOf(next) == walk.stops.last()) {
            current = next;
            if (++stayed > kPartsOfOneField) {
                walk.trap = walk.stops.last();
                break;
            }
            continue;
        }
        stayed = 0;
        if (stopOf(next) == walk.stops.first() || !scope->isAncestorOf(next)) break;
        walk.stops.append(stopOf(next));
        current = next;
    }
    return walk;
}

std::string tabOrderProblems(QWidget* start, QWidget* scope) {
    if (!scope) scope = start->window();
    QStringList problems;
    const TabWalk walk = walkTabOrder(start, scope);
    if (walk.trap) problems.append(QStringLiteral("Tab does not leave ") + nameOf(walk.trap));
    for (qsizetype i = 1; i < walk.stops.size(); ++i) {
        if (readsBefore(inWindow(walk.stops[i]), inWindow(walk.stops[i - 1])))
            problems.append(QStringLiteral("Tab goes back from ") + nameOf(walk.stops[i - 1]) + QStringLiteral(" to ") +
                            nameOf(walk.stops[i]));
    }
    if (!walk.trap) {
        for (QWidget* widget : scope->findChildren<QWidget*>()) {
            const bool tabbable = (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isVisible() &&
                                  widget->isEnabled() && !widget->focusProxy();
            if (tabbable && !walk.stops.contains(widget))
                problems.append(QStringLiteral("Tab never reaches ") + nameOf(widget));
        }
    }
    return problems.join(QLatin1Char('\n')).toStdString();
}

std::string windowTabOrderProblems(QWidget* window) {
    window->activateWindow();
    if (!waitUntil([&] { return QApplication::activeWindow() == window; })) return "The window did not become active";
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() &&
            !w->focusProxy() && window->isAncestorOf(w))
            return tabOrderProblems(w, window);
    }
    return "Nothing in the window takes the focus";
}

}  // namespace testing_support
