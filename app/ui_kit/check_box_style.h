#pragma once

#include <QProxyStyle>

namespace quorvel_app {

// The check box's indicator in the theme's colours: a rounded box outlined
// in the secondary text colour, filled with the primary colour and ticked
// when checked. The platform style draws it from palette roles the theme
// gives other meanings: in a dialog only the tick showed, and an unticked
// box not at all.
class CheckBoxStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the style named `key` (the application's own).
    explicit CheckBoxStyle(const QString& key) : QProxyStyle(key) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

    // Makes it the application's style over the one in use, once.
    static void install();
};

}  // namespace quorvel_app
