/*
 * Keeps the whole text in _fullText and hands QLabel only the part that fits. Setting the text, a
 * resize and a font or style change all end in updateShownText(), which cuts the text anew.
 * sizeHint() measures the full text, so a label that is cut still asks for the room to show
 * everything.
 */
#include "app/ui_kit/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

namespace quorvel_app::ui_kit {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    _fullText = text;
    setAccessibleName(text);
    updateShownText();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const QFontMetrics metrics(font());
    // A pixel to spare: eliding measures a hair wider than the advance.
    return QSize(metrics.horizontalAdvance(_fullText) + 2 + m.left() + m.right() + 2 * margin(),
                 metrics.height() + m.top() + m.bottom() + 2 * margin());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QSize full = sizeHint();
    // A text shorter than the sample asks for no more than its own width.
    return QSize(std::min(full.width(), metrics.horizontalAdvance(QStringLiteral("Mm…"))), full.height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateShownText();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateShownText();
        updateGeometry();
    }
}

void ElidedLabel::updateShownText() {
    const QString shown = fontMetrics().elidedText(_fullText, Qt::ElideRight, contentsRect().width());
    // The tooltip only when something is hidden.
    setToolTip(shown == _fullText ? QString() : _fullText);
    // Setting a text makes QLabel ask for a new layout, so an unchanged one is left alone during a
    // resize.
    if (shown != text()) QLabel::setText(shown);
}

}  // namespace quorvel_app::ui_kit
