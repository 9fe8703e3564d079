// The program's start until the first frame of the sign-in screen: the real
// program in a process of its own (offscreen, a fresh home, data and cloud
// folder each time), and beside it, as the floor, a bare Qt window with one
// button started the same way. The wall time runs from the start of the
// process to the line the program prints at that frame
// (QUORVEL_REPORT_SIGN_IN_SHOWN); `child_cpu_ms` is the process's CPU time
// until it is stopped right after.
#include "bench/bench_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

double childCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void timeUntilShown(benchmark::State& state, const QString& program) {
    double cpuMs = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("APPDATA"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QUORVEL_CLOUD_DIR"), home.filePath(QStringLiteral("cloud")));
        environment.insert(QStringLiteral("QUORVEL_REPORT_SIGN_IN_SHOWN"), QStringLiteral("1"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double cpuBefore = childCpuMs();
        QElapsedTimer timer;
        timer.start();
        process.start(program, {});
        QByteArray output;
        while (!output.contains("sign-in shown") && process.waitForReadyRead(30000)) output += process.readAll();
        const qint64 elapsed = timer.nsecsElapsed();
        process.kill();
        process.waitForFinished();
        if (!output.contains("sign-in shown")) {
            state.SkipWithError("the program never showed the sign-in screen");
            return;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
        cpuMs += childCpuMs() - cpuBefore;
    }
    state.counters["child_cpu_ms"] = benchmark::Counter(cpuMs / double(state.iterations()));
}

void BM_StartUntilSignInShown(benchmark::State& state) { timeUntilShown(state, QStringLiteral(QUORVEL_PROGRAM)); }
BENCHMARK(BM_StartUntilSignInShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BareWindowUntilShown(benchmark::State& state) { timeUntilShown(state, QStringLiteral(QUORVEL_BARE_WINDOW)); }
BENCHMARK(BM_BareWindowUntilShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
