#include "app/ui_kit/theme_root.h"

#include <QList>
#include <QWidget>

namespace quorvel_app::ui_kit {

namespace {

bool carriesTheme(const QWidget* widget) { return widget->property(kThemeRootProperty).isValid(); }

}  // namespace

QWidget* themedParentFor(QWidget* parent) {
    if (!parent) return parent;
    for (const QWidget* w = parent; w; w = w->parentWidget())
        if (carriesTheme(w)) return parent;
    // The outermost root inside the window, level by level: the program's
    // window holds a few frames above it.
    QList<QWidget*> level{parent->window()};
    while (!level.isEmpty()) {
        QList<QWidget*> next;
        for (QWidget* widget : level)
            for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isWindow()) continue;
                if (carriesTheme(child)) return child;
                next.append(child);
            }
        level = std::move(next);
    }
    return parent;
}

}  // namespace quorvel_app::ui_kit
