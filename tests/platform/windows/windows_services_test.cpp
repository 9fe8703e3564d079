/*
 * Tests the platform services: the task queue and message window that carry work to the platform
 * thread, small system queries, the named marker and the single-instance lock. Work posted from a
 * second thread runs only when the test's own thread processes events, so tests join the worker
 * and then wait with waitUntil, or call drainEvents to show that nothing more arrives. The lock
 * tests give each case a temporary folder, and play the other copy with a thread, a leftover file,
 * a forked process or a held lock.
 */
#include "platform/windows/named_marker.h"
#include "platform/windows/posted_queue.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/system_info.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace windows_services;
using testing_support::waitUntil;

namespace {

// For checks that something does not happen, where there is no condition to wait for. Several
// passes also deliver events that were posted while an earlier pass ran.
void drainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnv {
public:
    // The old state is read in the initialisers, before the body changes the variable. `_had`
    // tells a variable that was set but empty from one that was not set. Only the pointer to the
    // name is kept, so the name must outlive the object, as a string literal does.
    ScopedEnv(const char* name, const char* value) : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (_had) {
            qputenv(_name, _old);
        } else {
            qunsetenv(_name);
        }
    }

private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

}  // namespace

TEST(PostedTaskQueue, TasksFromAnyThreadRunOnThePlatformThreadInOrder) {
    PostedTaskQueue queue;
    QList<int> order;
    bool offThread = false;
    // The tasks touch `order` and `offThread` without a lock, which works because they are
    // expected to run on the thread that reads them.
    auto record = [&](int n) {
        return [&, n] {
            if (!isPlatformThread()) offThread = true;
            order.append(n);
        };
    };
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) queue.post(record(i));
    });
    worker.join();
    // All 50 tasks are posted by now, yet none may have run: posting must not execute them on the
    // worker.
    EXPECT_TRUE(order.isEmpty());
    queue.runOrPost(record(-1));  // on the platform thread: at once
    ASSERT_TRUE(waitUntil([&] { return order.size() == 51; }));
    // -1 ran at once and so overtook the 50 waiting tasks, which shifts task i to index i + 1.
    EXPECT_EQ(order.front(), -1);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i + 1], i);
    EXPECT_FALSE(offThread);
}

TEST(PostedTaskQueue, WorkPostedAfterTheQueueIsGoneIsDropped) {
    int ran = 0;
    // The poster is declared outside the block so that it outlives the queue it came from.
    std::function<bool(std::function<void()>)> poster;
    {
        PostedTaskQueue queue;
        poster = queue.poster();
        EXPECT_TRUE(poster([&] { ++ran; }));  // still queued when the queue goes
    }
    EXPECT_FALSE(poster([&] { ++ran; }));
    // Gives both tasks a chance to run by mistake, the one dropped with the queue and the one
    // refused afterwards.
    drainEvents();
    EXPECT_EQ(ran, 0);
}

TEST(MessageWindow, PostedMessagesReachTheProcedureUntilTheWindowIsDestroyed) {
    QList<quint32> messages;
    auto window = std::make_unique<MessageWindow>([&](quint32 message, quintptr wParam, qintptr) {
        // Adding wParam shows that it arrives too: 0xC673 posted with 1 is recorded as 0xC674.
        messages.append(message + static_cast<quint32>(wParam));
    });
    auto handle = window->handle();
    std::thread worker([handle] {
        handle.post(0xC641);
        handle.post(0xC673, 1);
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages, QList<quint32>({0xC641, 0xC674}));

    // Accepted while the window lives, but the window goes before events are processed, so this
    // message must never reach the procedure.
    EXPECT_TRUE(handle.post(1));
    window.reset();
    EXPECT_FALSE(handle.post(2));
    drainEvents();
    EXPECT_EQ(messages.size(), 2);
}

TEST(SystemInfo, SmallServices) {
    const quint64 first = tickCount();
    EXPECT_GT(first, 0u);
    // Two reads may fall within the same tick, so equal values are allowed.
    EXPECT_GE(tickCount(), first);

    EXPECT_TRUE(QDir(tempFolder()).exists());
    EXPECT_FALSE(tempFolder().endsWith('/'));

    const QString a = uuidText();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(a).hasMatch())
        << a.toStdString();
    EXPECT_NE(a, uuidText());

    // Offscreen screens are at 100 %; a point on no screen takes the nearest.
    EXPECT_EQ(monitorDpi(QPoint(10, 10)), 96);
    EXPECT_EQ(monitorDpi(QPoint(-100000, 100000)), 96);
}

TEST(SystemInfo, LightThemeSettingComesFromEnvironmentThenFileThenDefault) {
    QTemporaryDir dir;
    const QString file = dir.filePath("theme.conf");
    {
        // The environment wins over the file, so a value set on the developer's machine would hide
        // the file cases below.
        ScopedEnv unset("QUORVEL_APPS_USE_LIGHT_THEME", nullptr);
        EXPECT_EQ(appsUseLightTheme(file), 1u) << "no setting: light";
        {
            // QSettings writes its changes out when destroyed, so the inner block has to end
            // before the file is read.
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue("Personalize/AppsUseLightTheme", 0);
        }
        EXPECT_EQ(appsUseLightTheme(file), 0u);
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue("Personalize/AppsUseLightTheme", "dark");
        }
        EXPECT_EQ(appsUseLightTheme(file), std::nullopt) << "unreadable: no value, nothing changes";
    }
    struct Case {
        const char* env;
        std::optional<quint32> expected;
    };
    // The file still says "dark", so 0, 1 and 2 can only come from the environment. Spaces around
    // a number are ignored, while "yes" and "-1" give no value rather than the default 1.
    for (const Case& c : {Case{"0", 0u}, Case{"1", 1u}, Case{" 2 ", 2u}, Case{"yes", std::nullopt}, Case{"-1", std::nullopt}}) {
        ScopedEnv set("QUORVEL_APPS_USE_LIGHT_THEME", c.env);
        EXPECT_EQ(appsUseLightTheme(file), c.expected) << c.env;
    }
}

TEST(NamedMarker, SecondCopyOpensTheSameMarker) {
    // A fresh uuid keeps the marker apart from those of other test runs; `first` stays alive while
    // the second is created.
    const QString name = "QuorvelPOS.Test." + uuidText();
    QString error;
    auto first = NamedMarker::create(name, &error);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_FALSE(first->existedBefore());
    auto second = NamedMarker::create(name, &error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_TRUE(second->existedBefore());

    EXPECT_FALSE(NamedMarker::create("  ", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SingleInstance, ALaterStartOfTheSameFolderBringsTheFirstForwardAndStops) {
    QTemporaryDir folders;
    const QString shop = folders.filePath(QStringLiteral("user-a/Quorvel POS"));
    QString error;
    SingleInstance first(shop);
    ASSERT_EQ(first.start(&error), SingleInstance::Start::first) << error.toStdString();
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    // The running copy answers from the event loop, so the second start runs
    // on a thread of its own, as a second process would.
    SingleInstance::Start secondStart = SingleInstance::Start::failed;
    std::thread second([&] { secondStart = SingleInstance(shop).start(); });
    // Waiting has to come before the join: joining first would block the event loop from which the
    // first copy answers. `secondStart` is read only after the join, so the two threads never
    // touch it together.
    ASSERT_TRUE(waitUntil([&] { return activations == 1; }));
    second.join();
    EXPECT_EQ(secondStart, SingleInstance::Start::activatedOther);

    // Another folder (another OS user's) is not held back.
    SingleInstance other(folders.filePath(QStringLiteral("user-b/Quorvel POS")));
    EXPECT_EQ(other.start(), SingleInstance::Start::first);
    EXPECT_NE(SingleInstance::serverName(shop), SingleInstance::serverName(folders.filePath(QStringLiteral("user-b/Quorvel POS"))));
}

TEST(SingleInstance, TheLockEndsWithItsCopyAndALeftLockFileHoldsNobodyBack) {
    QTemporaryDir folders;
    const QString shop = folders.path();
    // A copy that crashed left its lock file behind.
    QFile left(QDir(shop).filePath(QStringLiteral("QuorvelPOS.lock")));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("4242\nQuorvelPOS\n");
    left.close();
    {
        SingleInstance first(shop);
        // The file exists, but no process holds a lock on it, so its presence and content must not
        // stop this start.
        ASSERT_EQ(first.start(), SingleInstance::Start::first);
    }
    EXPECT_EQ(SingleInstance(shop).start(), SingleInstance::Start::first) << "the lock went with the copy that held it";
}

#if defined(Q_OS_UNIX)
// Another process holds the folder's lock as a running copy does, then is
// killed: while it lives a start stops at the lock, and once it is gone,
// however it ended, the next start runs.
TEST(SingleInstance, ALockHeldByAnotherProcessEndsWhenThatProcessIsKilled) {
    QTemporaryDir folders;
    // Encoded before the fork, because building the path allocates memory, which the child must
    // not do.
    const QByteArray lockPath = QFile::encodeName(QDir(folders.path()).filePath(QStringLiteral("QuorvelPOS.lock")));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_NB makes a taken lock fail at once instead of waiting. The result is sent either
        // way, so the parent's read also ends when locking failed.
        const char taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        (void)!::write(ready[1], &taken, 1);
        // The child must never return into the test runner; it sleeps with the descriptor open,
        // which keeps the lock held.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    // Blocks until the child has reported, so the start below cannot run ahead of the lock.
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, 1);
    // The holder has the lock but answers no activation request, hence otherRunning and not
    // activatedOther.
    EXPECT_EQ(SingleInstance(folders.path()).start(), SingleInstance::Start::otherRunning);
    ::kill(holder, SIGKILL);
    int status = 0;
    // kill only sends the signal. Once waitpid returns, the process has ended and its descriptors
    // are closed, which releases the lock before the next start.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(SingleInstance(folders.path()).start(), SingleInstance::Start::first);
}
#endif

TEST(SingleInstance, AStartWhoseRunningCopyCannotBeReachedSaysSo) {
    QTemporaryDir folders;
    const QString shop = folders.path();
    // The folder is locked by a live process that does not answer.
    QLockFile held(QDir(shop).filePath(QStringLiteral("QuorvelPOS.lock")));
    // A timeout of 0 tries once without waiting. `held` keeps the lock until the test ends, so it
    // covers the start below.
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_EQ(SingleInstance(shop).start(), SingleInstance::Start::otherRunning);
}
