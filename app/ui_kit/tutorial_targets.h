#pragma once

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel_app::ui_kit {

// The regions the guided tour may point at, by key (tutorial_keys). The
// frame and the pages attach the widgets that draw them; the tour looks them
// up here and never reaches into a page. A widget that goes away leaves its
// key empty.
class TutorialTargets {
public:
    // A region inside the widget, in the widget's coordinates (one row of a
    // list, say); none while that region does not exist.
    using PartFinder = std::function<std::optional<QRect>()>;
    // Scrolls the widget's own content so the part is visible.
    using Revealer = std::function<void()>;

    // The whole widget is the region.
    void attach(const QString& key, QWidget* widget);
    // A part of the widget is the region.
    void attach(const QString& key, QWidget* widget, PartFinder part, Revealer reveal = {});
    void detach(const QString& key);

    QWidget* widget(const QString& key) const;
    // The region in `reference`'s coordinates while it is on screen: its
    // widget exists and is shown (with every ancestor), has a size, and the
    // region has a visible part (what scrolled out of a list or a scroll area
    // does not count). None otherwise, so the tour never outlines an empty or
    // a wrong place.
    std::optional<QRect> rectIn(const QString& key, const QWidget* reference) const;
    // Scrolls every scroll area around the region, and the widget itself, so
    // that the region comes into view. Does nothing for a region that is not
    // shown.
    void reveal(const QString& key) const;

private:
    struct Target {
        QPointer<QWidget> widget;
        PartFinder part;
        Revealer reveal;
    };
    const Target* find(const QString& key) const;

    QHash<QString, Target> _targets;
};

}  // namespace quorvel_app::ui_kit
