#include "platform/runtime/async.h"

#include <QTimer>

namespace rt {

namespace detail {

void resumeLater(std::coroutine_handle<> handle) {
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

}  // namespace detail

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
