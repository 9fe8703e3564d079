#pragma once

#include "platform/cloud_sdk/future.h"
#include "platform/runtime/errors.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <memory>

namespace cloud_sdk {

namespace detail {

// Resumes the awaiting coroutine on the thread that awaited (which needs a Qt
// event loop), not on the SDK thread that completes the future.
template <typename T>
struct FutureAwaiter {
    Future<T> future;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~FutureAwaiter() { *alive = false; }

    bool await_ready() const { return future.isComplete(); }
    void await_suspend(std::coroutine_handle<> handle) {
        // deleteLater: the last owner may be an SDK thread. The queued resume
        // holds the context too, so the context cannot go (taking the resume
        // with it, and leaving the coroutine suspended for good) before the
        // resume has run, whatever order the deferred deletes are sent in.
        std::shared_ptr<QObject> context(new QObject, [](QObject* o) { o->deleteLater(); });
        future.onCompletion([context, handle, alive = alive](const Future<T>&) {
            QObject* target = context.get();
            QMetaObject::invokeMethod(
                target, [context, handle, alive] { if (*alive) handle.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const {}
};

}  // namespace detail

// Waits for `future` inside a coroutine and gives its value; a failure throws
// rt::CloudException(errorCodeName(code), message). An invalid future throws
// rt::StateError at once.
template <typename T>
QCoro::Task<T> awaitFuture(Future<T> future) {
    // (No QStringLiteral in a coroutine: GCC 12 rejects it.)
    if (future.status() == FutureStatus::Invalid) throw rt::StateError(QString::fromLatin1("invalid future"));
    detail::FutureAwaiter<T> awaiter{future};  // named: GCC 12 mishandles awaiter temporaries
    co_await awaiter;
    if (future.errorCode() != ErrorCode::Ok)
        throw rt::CloudException(errorCodeName(future.errorCode()), future.errorMessage());
    if constexpr (std::is_void_v<T>)
        co_return;
    else
        co_return T(*future.result());
}

}  // namespace cloud_sdk
