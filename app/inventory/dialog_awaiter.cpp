/*
 * Lets a coroutine wait for a dialog's result code while the event loop keeps running. The signal
 * handlers share the state through a shared_ptr, so it survives the dialog.
 */
#include "app/inventory/dialog_awaiter.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace inventory_dialogs {

DialogResultAwaiter::DialogResultAwaiter(QDialog* dialog) : _dialog(dialog), _state(std::make_shared<State>()) {}

// With the dialog already gone there is nothing to wait for, and the result keeps its initial
// Rejected.
bool DialogResultAwaiter::await_ready() const noexcept { return _dialog.isNull(); }

void DialogResultAwaiter::await_suspend(std::coroutine_handle<> waiter) {
    _state->waiter = waiter;
    std::shared_ptr<State> state = _state;
    // Resumed from the event loop, never from inside the dialog's own signal
    // or destructor, and only once.
    auto finish = [state](int result) {
        // A dialog deleted after finishing triggers both connections. The second must neither
        // replace the result nor resume the coroutine again.
        if (state->done) return;
        state->done = true;
        state->result = result;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [state] { std::exchange(state->waiter, {}).resume(); },
            Qt::QueuedConnection);
    };
    QObject::connect(_dialog, &QDialog::finished, _dialog, finish);
    QObject::connect(_dialog, &QObject::destroyed, QCoreApplication::instance(),
                     [finish] { finish(QDialog::Rejected); });
}

int DialogResultAwaiter::await_resume() const noexcept { return _state->result; }

QCoro::Task<int> openAndWait(QDialog* dialog) {
    DialogResultAwaiter awaiter(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await awaiter;
    co_return result;
}

}  // namespace inventory_dialogs
