#include "platform/runtime/work_pool.h"

#include <QApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Runs what a test left queued (a dialog's or a worker's answer resumes its
// waiting coroutine through the event loop) before the next test starts, so
// one test's leftovers never act inside another and no suspended frame
// outlives the program.
class DrainEventsAfterEachTest : public ::testing::EmptyTestEventListener {
public:
    static void drain() {
        rt::workPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        // Posted calls before deferred deletes, as the event loop orders them:
        // an answer queued on a helper object must run before that object goes.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void OnTestEnd(const ::testing::TestInfo&) override { drain(); }
};

}  // namespace

// Every test binary runs with a QApplication on the offscreen platform, so
// widgets, timers and coroutines behave as in the program without a display,
// and with every edit of a business checked for records changed without a note.
int main(int argc, char** argv) {
    // Offscreen, with the screens a test entry may configure for it.
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QUORVEL_CHECK_EDITS", "1");
    QApplication app(argc, argv);
    rt::WorkPool workPool;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEventsAfterEachTest);
    const int result = RUN_ALL_TESTS();
    DrainEventsAfterEachTest::drain();
    return result;
}
