/*
 * Paints the start-up screen by hand and animates its arc with a timer that starts on show and
 * stops on hide. Each tick advances the angle and asks for a repaint around the arc, and the paint
 * that follows reads the new angle. paintEvent and spinnerArea each work out the same centred
 * column of icon, title and arc, so a change of layout must reach both.
 */
#include "app/shell/splash_screen.h"

#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_theme.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QTimer>

namespace quorvel_app {

namespace {
const QString kTitle = QStringLiteral("Quorvel POS");
constexpr int kIconSize = 72;
constexpr int kSpinnerSize = 36;
constexpr int kGap = 20;

// The theme's headline size and weight in the system's typeface: the app's
// typefaces are not loaded yet when the splash first draws.
QFont titleFont() {
    const QFont headline = app_theme::font(app_theme::TextStyle::headlineMedium);
    QFont font;
    font.setPixelSize(headline.pixelSize());
    font.setWeight(headline.weight());
    return font;
}
}  // namespace

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent), _spin(new QTimer(this)) {
    setWindowTitle(QString());
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setAutoFillBackground(false);
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        // Six degrees every 16 ms: 60 ticks, a little under a second, make one turn, and the
        // remainder keeps the angle between 0 and 354.
        _angle = (_angle + 6) % 360;
        // Only the arc moves: the rest of the screen is not drawn again.
        update(spinnerArea().toAlignedRect().adjusted(-4, -4, 4, 4));
    });
}

QRectF SplashScreen::spinnerArea() const {
    const int block = kIconSize + 2 * kGap + QFontMetrics(titleFont()).height() + kSpinnerSize;
    const int top = (height() - block) / 2 + block - kSpinnerSize;
    // Inset by 2 on each side because the 4-pixel pen is centred on the outline: the stroke then
    // stays within the 36-pixel square.
    return QRectF((width() - kSpinnerSize) / 2.0 + 2, top + 2, kSpinnerSize - 4, kSpinnerSize - 4);
}

QString SplashScreen::titleText() const { return kTitle; }

void SplashScreen::showEvent(QShowEvent* event) {
    _spin->start();
    QWidget::showEvent(event);
}

void SplashScreen::hideEvent(QHideEvent* event) {
    _spin->stop();
    QWidget::hideEvent(event);
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(kBackground));

    const QFont title = titleFont();
    const QFontMetrics fm(title);
    const int block = kIconSize + kGap + fm.height() + kGap + kSpinnerSize;
    int y = (height() - block) / 2;

    paintIcon(p, QRectF((width() - kIconSize) / 2.0, y, kIconSize, kIconSize), appIcon(AppIconKind::storefront),
              Qt::white);
    y += kIconSize + kGap;
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignVCenter, kTitle);

    const QRectF spinner = spinnerArea();
    QPen pen(QColor(0xFF0EA5E9), 4.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree, counter-clockwise.
    p.drawArc(spinner, -_angle * 16, 270 * 16);
    // The flag is set before the signal goes out, so a repaint caused by a receiver cannot emit it
    // again.
    if (!_drawn) {
        _drawn = true;
        emit firstFrameDrawn();
    }
}

}  // namespace quorvel_app
