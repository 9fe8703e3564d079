/*
 * Stores a tone as the widget's "tone" property, under the name toneName() gives, and restyles the
 * widget if it has already been polished.
 */
#include "app/ui_kit/text_tone.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace quorvel_app::ui_kit {

const char* toneName(Tone tone) {
    switch (tone) {
    case Tone::normal: return "normal";
    case Tone::secondary: return "secondary";
    case Tone::muted: return "muted";
    case Tone::accent: return "accent";
    case Tone::positive: return "positive";
    case Tone::warning: return "warning";
    case Tone::error: return "error";
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "normal";
}

void setTone(QWidget* widget, Tone tone) {
    if (!widget) return;
    const QString name = QString::fromLatin1(toneName(tone));
    // An unchanged tone ends here, so repeated calls cost no second polish.
    if (widget->property("tone").toString() == name) return;
    widget->setProperty("tone", name);
    // A style sheet matches properties when it polishes: polish again.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}

}  // namespace quorvel_app::ui_kit
