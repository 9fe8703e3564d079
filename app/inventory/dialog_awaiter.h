#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace inventory_dialogs {

// Waits for a dialog opened with open() to finish, without a nested event
// loop. A dialog destroyed before it finishes counts as rejected.
class DialogResultAwaiter {
public:
    explicit DialogResultAwaiter(QDialog* dialog);

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> waiter);
    int await_resume() const noexcept;

private:
    struct State {
        int result = QDialog::Rejected;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    QPointer<QDialog> _dialog;
    std::shared_ptr<State> _state;
};

// Opens `dialog` (window-modal) and gives its result code.
QCoro::Task<int> openAndWait(QDialog* dialog);

}  // namespace inventory_dialogs
