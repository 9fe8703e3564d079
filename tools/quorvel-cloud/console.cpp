#include "tools/quorvel-cloud/console.h"

#include <iostream>
#include <string>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <condition_variable>
#include <mutex>

#include <windows.h>
#else
#include <chrono>
#include <csignal>
#include <thread>
#endif

namespace console {

namespace {

std::optional<QString> readLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

}  // namespace

#if defined(Q_OS_UNIX)

std::optional<QString> readHiddenLine(const QString& prompt) {
    if (!isatty(STDIN_FILENO)) return readLine();
    std::cerr << prompt.toStdString() << std::flush;
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::optional<QString> line = readLine();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
    return line;
}

namespace {

sigset_t stopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    return stops;
}

}  // namespace

void holdStopRequests() {
    // Held from the start, so every thread inherits the mask and only
    // waitForStopRequest() takes them.
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void waitForStopRequest() {
    const sigset_t stops = stopSignals();
    int signal = 0;
    sigwait(&stops, &signal);
}

#elif defined(Q_OS_WIN)

std::optional<QString> readHiddenLine(const QString& prompt) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!GetConsoleMode(input, &saved)) return readLine();  // not a console
    std::cerr << prompt.toStdString() << std::flush;
    SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::optional<QString> line = readLine();
    SetConsoleMode(input, saved);
    std::cerr << "\n";
    return line;
}

namespace {

// The console's control handler runs on a thread of its own.
struct StopRequest {
    std::mutex mutex;
    std::condition_variable arrived;
    bool requested = false;
};

StopRequest& stopRequest() {
    static StopRequest request;
    return request;
}

BOOL WINAPI onControl(DWORD) {
    StopRequest& request = stopRequest();
    {
        std::lock_guard lock(request.mutex);
        request.requested = true;
    }
    request.arrived.notify_all();
    return TRUE;
}

}  // namespace

void holdStopRequests() { SetConsoleCtrlHandler(onControl, TRUE); }

void waitForStopRequest() {
    StopRequest& request = stopRequest();
    std::unique_lock lock(request.mutex);
    request.arrived.wait(lock, [&request] { return request.requested; });
}

#else

std::optional<QString> readHiddenLine(const QString& prompt) {
    // No way to hide the typing here: say so rather than pretend.
    std::cerr << prompt.toStdString() << "(the typed text is shown) " << std::flush;
    return readLine();
}

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int) { stopRequested = 1; }

}  // namespace

void holdStopRequests() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

void waitForStopRequest() {
    // A signal handler may only set a flag; without a system call to wait on,
    // it is looked at a few times a second.
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

#endif

}  // namespace console
