#pragma once

#include "platform/runtime/work_pool.h"

#include <QCoroTask>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace rt {

namespace detail {

// Resumes the awaiting coroutine from the caller's event loop once `future`
// has finished, even when it finished before the await: the caller's code
// after starting the work always runs first, so what it does next (dropping
// the owner of the work, say) is seen when the work resumes.
template <typename T>
struct FutureResumedByEventLoop {
    QFuture<T> future;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, awaiting] {
            watcher->deleteLater();
            awaiting.resume();
        });
        watcher->setFuture(future);
    }
    T await_resume() { return future.takeResult(); }
};

}  // namespace detail

// Runs a pure computation on the work pool and resumes on the caller's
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
    auto future = QtConcurrent::run(&workPool(), [work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    detail::FutureResumedByEventLoop<Outcome> finished{std::move(future)};
    Outcome outcome = co_await finished;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

// Lets `value` go on the work pool and resumes once it is freed: freeing a
// large shop's records (a catalogue, its map forms, a snapshot) blocks for
// long. What other owners still share is only released there.
template <typename T>
QCoro::Task<> letGoOffThread(T value) {
    auto freeing = offThread([value = std::move(value)]() mutable {
        value = T();
        return true;
    });
    co_await std::move(freeing);
}

}  // namespace rt
