#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace bench_support {

// The highest resident set size of this process so far, in MB.
inline double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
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
