#pragma once

// Awaiting dialogs from coroutines: the one awaiter, a confirmation and the
// desktop's file pickers. Every helper returns after the user answered;
// callers test their lifetime token before touching state afterwards.

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::ui_kit {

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
// Shows `dialog` beside the window it opens over, which stays usable, and
// gives its result code once it is closed.
QCoro::Task<int> showAndWait(QDialog* dialog);

// A question with a confirming and a cancelling button; true only when the
// confirming button was chosen. The dialog's object name is "confirmDialog".
struct ConfirmRequest {
    QString title;
    QString text;
    QString confirmLabel = QStringLiteral("OK");
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = false;  // the confirming button takes the error colour
};
QCoro::Task<bool> confirm(QPointer<QWidget> parent, ConfirmRequest request);

// A file dialog's request.
struct FileRequest {
    QString title;
    QString suggestedName;  // save dialogs only
    QString extension;      // without the dot: "xlsx", "pdf"; "image" for the picture formats
};

// Gives the chosen path, or none when the user cancelled. Injectable, so an
// action that asks for a file can be driven without a user.
using PathPicker = std::function<QCoro::Task<std::optional<QString>>(FileRequest)>;

// The save and open dialogs of the desktop, over `parent` (may be null),
// starting in the user's documents folder (else the home folder).
PathPicker nativeSavePathPicker(QPointer<QWidget> parent);
PathPicker nativeOpenPathPicker(QPointer<QWidget> parent);

// The name filter of a file dialog for an extension ("Excel workbook (*.xlsx)").
QString nameFilter(const QString& extension);

}  // namespace quorvel_app::ui_kit
