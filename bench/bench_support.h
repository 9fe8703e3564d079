#pragma once

#include "platform/runtime/work_pool.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace bench_support {

// The highest resident set size of this process so far, in MB.
inline double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The CPU time this thread has used, in ns: beside wall times on a busy machine.
inline qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// CPU time of every thread of the process, for work that runs on workers.
inline qint64 processCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Bytes every thread of this process has handed to write calls so far
// (/proc/self/io, "wchar"): what a save wrote, whether its files grew or it
// wrote into the room they keep.
inline qint64 processBytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    qint64 value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

// The resident set size now, in MB.
inline double currentRssMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The resident set size now, in MB, where the system tells it
// (/proc/self/statm); none elsewhere, so that nothing is reported there.
inline std::optional<double> residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return std::nullopt;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The resident set size now as the counter `name`, where it is known.
inline void reportResident(benchmark::State& state, const std::string& name) {
    if (const std::optional<double> mb = residentMb()) state.counters[name] = *mb;
}

// Peak RSS is per process: run one size at a time (--benchmark_filter=.../100000)
// for a figure that belongs to that size alone.
inline void reportPeakRss(benchmark::State& state) { state.counters["peak_rss_mb"] = peakRssMb(); }

// The process's peak resident memory since the last forgetPeak (else since
// it started), as /proc/self/status says (VmHWM), in MB.
inline double highWaterMb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return peakRssMb();
}
// Starts the peak afresh from what the process holds now (Linux's clear_refs).
inline void forgetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak of what is measured apart from the set-up's (the shop generated,
// written as text and read back, which a program never holds at once): made
// after the set-up, it forgets the peak so far (Linux's clear_refs) and
// reports both, `peak_rss_mb` the whole process's as before.
class PeakAfterSetup {
public:
    PeakAfterSetup() : _setupMb(peakRssMb()) { forgetPeak(); }
    void report(benchmark::State& state) const {
        const double measured = highWaterMb();
        state.counters["peak_rss_mb"] = std::max(_setupMb, measured);
        state.counters["peak_rss_measured_mb"] = measured;
    }

private:
    double _setupMb;
};

// The value below which `p` (0..1) of `values` lie.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// How long the UI thread was blocked: the longest time the event loop did not
// turn between start() and stop(), noted by a zero-interval timer.
class LoopGapWatch {
public:
    LoopGapWatch() {
        _heartbeat.setInterval(0);
        QObject::connect(&_heartbeat, &QTimer::timeout, [this] { note(); });
    }
    void start() {
        _longestMs = 0;
        _untilFirstTurnMs = -1;
        _longestLaterMs = 0;
        _sinceTurn.start();
        _sinceStart.start();
        _heartbeat.start();
    }
    // The longest gap in ms, the one still open included.
    double stop() {
        _heartbeat.stop();
        note();
        return _longestMs;
    }
    // Of the last start() to stop(): the gap until the loop first turned (the
    // work of the call that started it, when that call builds something
    // before its loop runs), and the longest gap after it.
    double untilFirstTurnMs() const { return std::max(_untilFirstTurnMs, 0.0); }
    double longestLaterMs() const { return _longestLaterMs; }
    // Gaps of at least `ms` go to stderr with their end, in ms after start(),
    // under `label`; off with an empty label.
    void traceGaps(std::string label, double ms) {
        _traceLabel = std::move(label);
        _traceMs = ms;
    }

private:
    void note() {
        const double gap = double(_sinceTurn.nsecsElapsed()) / 1e6;
        _longestMs = std::max(_longestMs, gap);
        if (_untilFirstTurnMs < 0) _untilFirstTurnMs = gap;
        else _longestLaterMs = std::max(_longestLaterMs, gap);
        if (!_traceLabel.empty() && gap >= _traceMs)
            std::fprintf(stderr, "%s: %.1f ms blocked, until %.0f ms\n", _traceLabel.c_str(), gap,
                         double(_sinceStart.nsecsElapsed()) / 1e6);
        _sinceTurn.start();
    }
    QTimer _heartbeat;
    QElapsedTimer _sinceTurn;
    QElapsedTimer _sinceStart;
    double _longestMs = 0;
    double _untilFirstTurnMs = -1;
    double _longestLaterMs = 0;
    std::string _traceLabel;
    double _traceMs = 0;
};

}  // namespace bench_support

// The benchmarks drive coroutines on a Qt event loop.
#define QUORVEL_BENCHMARK_MAIN()                                          \
    int main(int argc, char** argv) {                                     \
        QCoreApplication app(argc, argv);                                 \
        rt::WorkPool workPool;                                            \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
