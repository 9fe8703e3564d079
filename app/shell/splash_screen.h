#pragma once

#include <QWidget>

class QTimer;

namespace quorvel_app {

// The start-up splash of the main window: centred on a dark background, a
// storefront icon, "Quorvel POS" and a circular progress indicator. Its frame
// has an empty title and no theme: it draws in the system's typeface, so its
// first frame needs none of the app's typefaces loaded.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF111827;

    explicit SplashScreen(QWidget* parent = nullptr);

    QString titleText() const;
    // The angle of the spinning arc, in degrees (moves while shown).
    int spinnerAngle() const { return _angle; }

signals:
    // Once, when the splash has been drawn for the first time.
    void firstFrameDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Where the spinning arc is drawn.
    QRectF spinnerArea() const;

    QTimer* _spin;
    int _angle = 0;
    bool _drawn = false;
};

}  // namespace quorvel_app
