#include "tools/quorvel-cloud/cloud_tool.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

#include <csignal>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A line of standard input; on a terminal the typed text is not echoed.
std::optional<QString> readPassword(const QString& prompt) {
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << prompt.toStdString() << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!read) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

}  // namespace

int main(int argc, char** argv) {
    // A long-running command ends on Ctrl+C or a termination request: the
    // signals are held for it from the start, so every thread inherits that.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    const bool longRunning = argc > 1 && std::string(argv[1]) == "process";
    if (longRunning) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    cloud_tool::ToolIo io{out, err, readPassword};
    if (longRunning)
        io.waitForStop = [&stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
        };
    rt::SystemClock clock;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const int code = cloud_tool::run(arguments, io, clock);
    out.flush();
    err.flush();
    return code;
}
