#include <QApplication>

#include <gtest/gtest.h>

// Every test binary runs with a QApplication on the offscreen platform, so
// widgets, timers and coroutines behave as in the program without a display.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
