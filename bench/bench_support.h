#pragma once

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

// Peak RSS is per process: run one size at a time (--benchmark_filter=.../100000)
// for a figure that belongs to that size alone.
inline void reportPeakRss(benchmark::State& state) { state.counters["peak_rss_mb"] = peakRssMb(); }

// The peak of what is measured apart from the set-up's (the shop generated,
// written as text and read back, which a program never holds at once): made
// after the set-up, it forgets the peak so far (Linux's clear_refs) and
// reports both, `peak_rss_mb` the whole process's as before.
class PeakAfterSetup {
public:
    PeakAfterSetup() : _setupMb(peakRssMb()) { std::ofstream("/proc/self/clear_refs") << "5"; }
    void report(benchmark::State& state) const {
        const double measured = highWaterMb();
        state.counters["peak_rss_mb"] = std::max(_setupMb, measured);
        state.counters["peak_rss_measured_mb"] = measured;
    }

private:
    // The peak since the last reset, as /proc/self/status says (VmHWM, kB).
    static double highWaterMb() {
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
        _sinceTurn.start();
        _heartbeat.start();
    }
    // The longest gap in ms, the one still open included.
    double stop() {
        _heartbeat.stop();
        note();
        return _longestMs;
    }

private:
    void note() {
        _longestMs = std::max(_longestMs, double(_sinceTurn.nsecsElapsed()) / 1e6);
        _sinceTurn.start();
    }
    QTimer _heartbeat;
    QElapsedTimer _sinceTurn;
    double _longestMs = 0;
};

}  // namespace bench_support

// The benchmarks drive coroutines on a Qt event loop.
#define QUORVEL_BENCHMARK_MAIN()                                          \
    int main(int argc, char** argv) {                                     \
        QCoreApplication app(argc, argv);                                 \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
