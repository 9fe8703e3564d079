// The program's start until the first frame of the sign-in screen: the real
// program in a process of its own (offscreen, a fresh home, data and cloud
// folder each time), and beside it, as the floor, a bare Qt window with one
// button started the same way. The wall time runs from the start of the
// process to the line the program prints at that frame
// (QUORVEL_REPORT_SIGN_IN_SHOWN); the CPU time is the process's until it is
// stopped right after.
//
// Each round starts the bare window, then the program, so that a machine
// whose speed drifts (a shared VM does) moves both figures alike:
// `over_bare_ms` is the median of the rounds' differences.
#include "bench/bench_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <optional>

#include <sys/resource.h>

namespace {

double childCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Start {
    double wallMs;
    double cpuMs;
};

// One start of `program` until it shows its first frame; none when it never does.
std::optional<Start> startUntilShown(const QString& program) {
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
    const double wallMs = double(timer.nsecsElapsed()) / 1e6;
    process.kill();
    process.waitForFinished();
    if (!output.contains("sign-in shown")) return std::nullopt;
    return Start{wallMs, childCpuMs() - cpuBefore};
}

void BM_StartUntilSignInShown(benchmark::State& state) {
    std::vector<double> programMs, programCpuMs, bareMs, bareCpuMs, overBareMs;
    for (auto _ : state) {
        const std::optional<Start> bare = startUntilShown(QStringLiteral(QUORVEL_BARE_WINDOW));
        const std::optional<Start> program = startUntilShown(QStringLiteral(QUORVEL_PROGRAM));
        if (!bare || !program) {
            state.SkipWithError(program ? "the bare window never showed" : "the program never showed the sign-in screen");
            return;
        }
        state.SetIterationTime(program->wallMs / 1000.0);
        programMs.push_back(program->wallMs);
        programCpuMs.push_back(program->cpuMs);
        bareMs.push_back(bare->wallMs);
        bareCpuMs.push_back(bare->cpuMs);
        overBareMs.push_back(program->wallMs - bare->wallMs);
    }
    state.counters["p50_ms"] = bench_support::percentile(programMs, 0.5);
    state.counters["child_cpu_ms"] = bench_support::percentile(programCpuMs, 0.5);
    state.counters["bare_p50_ms"] = bench_support::percentile(bareMs, 0.5);
    state.counters["bare_cpu_ms"] = bench_support::percentile(bareCpuMs, 0.5);
    state.counters["over_bare_ms"] = bench_support::percentile(overBareMs, 0.5);
}
BENCHMARK(BM_StartUntilSignInShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
