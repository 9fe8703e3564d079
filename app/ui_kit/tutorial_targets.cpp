/*
 * Keeps a table from keys to widgets, with optional callbacks for a part of the widget, and uses
 * it to measure a region or scroll it into view. Lookups go through find(), which treats a key
 * whose widget was destroyed like one never attached. rectIn() only measures and moves nothing, so
 * a region that is scrolled out needs reveal() first.
 */
#include "app/ui_kit/tutorial_targets.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace quorvel_app::ui_kit {

void TutorialTargets::attach(const QString& key, QWidget* widget) { attach(key, widget, {}, {}); }

void TutorialTargets::attach(const QString& key, QWidget* widget, PartFinder part, Revealer reveal) {
    // Attaching a key again replaces its earlier widget and callbacks.
    _targets.insert(key, Target{widget, std::move(part), std::move(reveal)});
}

void TutorialTargets::detach(const QString& key) { _targets.remove(key); }

const TutorialTargets::Target* TutorialTargets::find(const QString& key) const {
    const auto it = _targets.constFind(key);
    if (it == _targets.cend() || !it->widget) return nullptr;
    return &*it;
}

QWidget* TutorialTargets::widget(const QString& key) const {
    const Target* target = find(key);
    return target ? target->widget.data() : nullptr;
}

std::optional<QRect> TutorialTargets::rectIn(const QString& key, const QWidget* reference) const {
    const Target* target = find(key);
    if (!target || !reference) return std::nullopt;
    QWidget* widget = target->widget;
    if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) return std::nullopt;
    // Mapping through global coordinates would yield a rectangle across windows too, so a region
    // in another window is turned away first.
    if (widget->window() != reference->window()) return std::nullopt;
    QRect part = widget->rect();
    if (target->part) {
        const std::optional<QRect> found = target->part();
        if (!found) return std::nullopt;
        part = *found;
    }
    // Only what the clipping of the ancestors leaves visible.
    const QRect visible = part & widget->visibleRegion().boundingRect();
    if (visible.isEmpty()) return std::nullopt;
    // The whole part is outlined once some of it shows, as the tour scrolls
    // it into view before measuring.
    return QRect(reference->mapFromGlobal(widget->mapToGlobal(part.topLeft())), part.size());
}

void TutorialTargets::reveal(const QString& key) const {
    const Target* target = find(key);
    if (!target || !target->widget->isVisible()) return;
    if (target->reveal) target->reveal();
    // Every scroll area around it, innermost first, shows the widget a
    // little above its middle.
    QWidget* inner = target->widget;
    for (QWidget* parent = inner->parentWidget(); parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(parent);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(inner)) continue;
        const QRect inContent(inner->mapTo(area->widget(), QPoint(0, 0)), inner->size());
        const int viewport = area->viewport()->height();
        QScrollBar* bar = area->verticalScrollBar();
        // About a third of the free height stays above the widget: with a viewport of 300 and a
        // widget 100 high at 600, that is 70 of 200, so the bar goes to 530. A widget taller than
        // the viewport gets no space above.
        const int wanted = inContent.top() - int(0.35 * std::max(0, viewport - inContent.height()));
        bar->setValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
        area->ensureWidgetVisible(inner, 0, 0);
        // The next area out has to show this area, not the widget inside it.
        inner = area;
    }
}

}  // namespace quorvel_app::ui_kit
