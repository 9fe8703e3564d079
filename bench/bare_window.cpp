// A bare Qt window with one button that says when its first frame is painted,
// the floor of the start-up benchmark.
#include <QApplication>
#include <QPushButton>

#include <cstdio>

namespace {

class Button : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (_painted) return;
        _painted = true;
        std::fputs("sign-in shown\n", stdout);
        std::fflush(stdout);
    }

private:
    bool _painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Button button(QStringLiteral("Login"));
    button.resize(1280, 720);
    button.show();
    return application.exec();
}
