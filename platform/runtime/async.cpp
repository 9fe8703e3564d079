#include "platform/runtime/async.h"

#include <QTimer>

namespace rt {

namespace detail {

void resumeLater(std::coroutine_handle<> handle) {
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

}  // namespace detail

void NextTurn::await_suspend(std::coroutine_handle<> awaiting) {
    // A timer, as a pass of the catalogue's filter takes: the loop's timers
    // due meanwhile (zero-interval ones too) run before the next slice.
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, [timer, awaiting] {
        timer->deleteLater();
        awaiting.resume();
    });
    timer->start(0);
}

void startDetached(QCoro::Task<> task, QString what) {
    [](QCoro::Task<> inner, QString label) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& error) {
            logFailure(label, error);
        } catch (...) {
            logFailure(label, std::current_exception());
        }
    }(std::move(task), std::move(what));
}

}  // namespace rt
