#include "tools/quorvel-cloud/cloud_tool.h"
#include "tools/quorvel-cloud/console.h"

#include <QCoreApplication>

#include <string>

int main(int argc, char** argv) {
    // A long-running command ends on Ctrl+C or a termination request, taken
    // over before the application starts any thread.
    const bool longRunning = argc > 1 && std::string(argv[1]) == "process";
    if (longRunning) console::holdStopRequests();

    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    cloud_tool::ToolIo io{out, err, console::readHiddenLine};
    if (longRunning) io.waitForStop = console::waitForStopRequest;
    rt::SystemClock clock;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const int code = cloud_tool::run(arguments, io, clock);
    out.flush();
    err.flush();
    return code;
}
