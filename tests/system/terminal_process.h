#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace system_testing {

// The folders of one machine's shop: a cloud folder that every process shares,
// and each terminal's own data folder (its APPDATA).
struct Machine {
    QString cloudDir;
    QString terminalDir(int terminal) const;
    QString root;
};

// A running cloud_terminal process, one command and answer at a time.
class TerminalProcess {
public:
    TerminalProcess(const Machine& machine, int terminal);
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // Sends a command and returns the text after "ok" (empty when none); a
    // failure or a silent process fails the test and returns "<failed>".
    QString ask(const QString& command);
    // Sends a command without waiting for its answer.
    void send(const QString& command);
    // The next line the process prints ("" when it printed none in time).
    QString nextLine(std::chrono::milliseconds bound = std::chrono::seconds(60));

    qint64 pid() const { return _process.processId(); }
    void kill();
    // Open files of the process that were deleted from the cloud folder while open.
    QStringList deletedCloudFiles(const QString& cloudDir) const;

private:
    QProcess _process;
};

// Runs build/bin/quorvel-cloud with the arguments on the machine's cloud
// folder; returns its standard output, and fails the test unless it exits 0.
QString runCloudTool(const Machine& machine, const QStringList& arguments);

}  // namespace system_testing
