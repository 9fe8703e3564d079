#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace backoffice {

// Runs a pure computation on the thread pool and resumes on the caller's
// thread with its result, so the UI stays responsive while a report over a
// year of sales is computed. `work` must own or share (implicitly shared Qt
// containers) everything it reads.
template <typename F>
auto offThread(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    auto future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}

}  // namespace backoffice
