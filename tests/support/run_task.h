#pragma once

#include "platform/runtime/errors.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace testing_support {

// Drives `task` to completion on the Qt event loop and returns its result (or
// rethrows its failure). Fails with TimeoutException when it has not finished
// within `bound` of real time, so a stuck test ends instead of hanging.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(bound);
        loop.exec();
    }
    if (!done) throw rt::TimeoutException(QStringLiteral("task did not finish within the test bound"));
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Processes events until `condition` holds or `bound` passes; returns the condition.
template <typename F>
bool waitUntil(F condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    QEventLoop loop;
    QTimer poll;
    QTimer guard;
    guard.setSingleShot(true);
    bool met = false;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] { loop.quit(); });
    // The answer is the one that ended the wait: a condition that held once
    // (an engine that was idle) may not hold when asked again.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            met = true;
            loop.quit();
        }
    });
    if (condition()) return true;
    guard.start(bound);
    poll.start(1);
    loop.exec();
    return met || condition();
}

}  // namespace testing_support
