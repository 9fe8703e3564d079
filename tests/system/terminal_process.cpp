/*
 * Drives the cloud programs as child processes over their standard streams. A terminal starts in
 * the constructor, pointed at the shared cloud folder and its own data folder; ask then pairs send
 * with nextLine, one command line for one answer line. The answer to a bare send has to be read
 * with nextLine before the next ask, or ask takes it for its own.
 */
#include "tests/system/terminal_process.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace system_testing {

namespace {

constexpr auto kProcessBound = std::chrono::seconds(120);

QProcessEnvironment environmentOf(const Machine& machine, const QString& appData) {
    // Starting from the test's own environment keeps variables such as PATH; the inserts replace
    // inherited values of the same name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_CLOUD_DIR"), machine.cloudDir);
    environment.insert(QStringLiteral("APPDATA"), appData);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

}  // namespace

QString Machine::terminalDir(int terminal) const { return QDir(root).filePath(QStringLiteral("terminal-%1").arg(terminal)); }

TerminalProcess::TerminalProcess(const Machine& machine, int terminal) {
    QDir().mkpath(machine.terminalDir(terminal));
    _process.setProcessEnvironment(environmentOf(machine, machine.terminalDir(terminal)));
    // Standard error goes straight to the test's output, so nextLine sees answers only.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(QStringLiteral(CLOUD_TERMINAL_PATH), {});
    EXPECT_TRUE(_process.waitForStarted()) << "cloud_terminal did not start";
}

TerminalProcess::~TerminalProcess() {
    if (_process.state() == QProcess::NotRunning) return;
    send(QStringLiteral("quit"));
    _process.closeWriteChannel();
    // A terminal that does not leave on its own within the bound is killed, so a hung child cannot
    // block the test run.
    if (!_process.waitForFinished(std::chrono::milliseconds(kProcessBound).count())) _process.kill();
    _process.waitForFinished();
}

void TerminalProcess::send(const QString& command) { _process.write((command + u'\n').toUtf8()); }

QString TerminalProcess::nextLine(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Checked before the state, so lines printed just before the process ended are still
        // delivered.
        if (_process.canReadLine()) return QString::fromUtf8(_process.readLine()).trimmed();
        if (_process.state() != QProcess::Running) return QString();
        // Waiting can end with only part of a line, so each round waits for what remains: with a
        // bound of 1000 ms and a fragment after 400 ms, 600 ms are left.
        const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                      deadline - std::chrono::steady_clock::now()));
        if (!_process.waitForReadyRead(static_cast<int>(left.count())) && left.count() == 0) return QString();
    }
}

QString TerminalProcess::ask(const QString& command) {
    send(command);
    const QString answer = nextLine(kProcessBound);
    if (answer == u"ok") return QString();
    // "ok 42" gives "42".
    if (answer.startsWith(u"ok ")) return answer.mid(3);
    ADD_FAILURE() << command.toStdString() << " -> " << (answer.isEmpty() ? "(no answer)" : answer.toStdString());
    return QStringLiteral("<failed>");
}

void TerminalProcess::kill() {
    ::kill(static_cast<pid_t>(pid()), SIGKILL);
    _process.waitForFinished();
}

QStringList TerminalProcess::deletedCloudFiles(const QString& cloudDir) const {
    QStringList deleted;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid()));
    // Links whose target is gone are listed only with QDir::System, and those are the ones wanted
    // here.
    for (const QString& fd : descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char buffer[4096];
        const QByteArray link = QFile::encodeName(descriptors.filePath(fd));
        // readlink adds no terminating zero, so the length has to come from its result; a
        // descriptor closed since the listing fails here and is skipped.
        const ssize_t size = ::readlink(link.constData(), buffer, sizeof buffer);
        if (size <= 0) continue;
        const QString target = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(size)));
        if (target.startsWith(cloudDir) && target.endsWith(QStringLiteral(" (deleted)"))) deleted.append(target);
    }
    return deleted;
}

QString runCloudTool(const Machine& machine, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(environmentOf(machine, QDir(machine.root).filePath(QStringLiteral("tool"))));
    tool.start(QStringLiteral(QUORVEL_CLOUD_TOOL_PATH), arguments);
    const bool finished = tool.waitForFinished(std::chrono::milliseconds(kProcessBound).count());
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        << "quorvel-cloud " << arguments.join(u' ').toStdString() << ": "
        << QString::fromUtf8(tool.readAllStandardError()).toStdString();
    return out;
}

}  // namespace system_testing
