#pragma once

// The main of a benchmark that builds widgets: one application, offscreen.

#include <QApplication>
#include <QStringList>

#include "platform/runtime/work_pool.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>

namespace bench_support {

// `otherRole`, when given, looks at the program's arguments first: a
// benchmark that prepares its data in a process of its own starts itself
// with them, and the role's exit code ends the program instead.
inline int runWidgetBenchmarks(int argc, char** argv,
                               const std::function<std::optional<int>(const QStringList&)>& otherRole = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    rt::WorkPool workPool;
    if (otherRole)
        if (const std::optional<int> exitCode = otherRole(QCoreApplication::arguments())) return *exitCode;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
