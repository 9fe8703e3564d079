#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace rt {

// Runs a pure computation on the thread pool and resumes on the caller's
// thread with its result, so the UI stays responsive while a long list is
// worked through. `work` must own or share (implicitly shared Qt containers)
// everything it reads. An exception of `work` is rethrown here as it was thrown.
template <typename F>
auto offThread(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    using Result = std::invoke_result_t<F>;
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    auto future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

}  // namespace rt
