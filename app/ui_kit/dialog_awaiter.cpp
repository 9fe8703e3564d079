/*
 * Lets a coroutine co_await the answer of a QDialog, and builds a yes/no question and file dialogs
 * on that. A helper creates its dialog under a DialogOwner, opens it and suspends; the finished or
 * destroyed signal then fills a shared State and queues the resumption on the application object.
 * The dialog may vanish during the wait, so code after a co_await tests its QPointer first or
 * reads only the result code.
 */
#include "app/ui_kit/dialog_awaiter.h"

#include "app/ui_kit/themed_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace quorvel_app::ui_kit {

// The State is shared because the signal connections made in await_suspend() can outlive this
// awaiter, which sits in the waiting coroutine's frame.
DialogResultAwaiter::DialogResultAwaiter(QDialog* dialog) : _dialog(dialog), _state(std::make_shared<State>()) {}

// With no dialog there is nothing to wait for: the coroutine goes on at once and await_resume()
// gives the initial QDialog::Rejected.
bool DialogResultAwaiter::await_ready() const noexcept { return _dialog.isNull(); }

void DialogResultAwaiter::await_suspend(std::coroutine_handle<> waiter) {
    _state->waiter = waiter;
    std::shared_ptr<State> state = _state;
    // Resumed from the event loop, never from inside the dialog's own signal
    // or destructor, and only once.
    auto finish = [state](int result) {
        // A dialog that finishes and is deleted later emits both signals. The first sets done, so
        // the second neither changes the result nor resumes a coroutine that may have ended.
        if (state->done) return;
        state->done = true;
        state->result = result;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [state] { std::exchange(state->waiter, {}).resume(); },
            Qt::QueuedConnection);
    };
    QObject::connect(_dialog, &QDialog::finished, _dialog, finish);
    // A dialog deleted along with its parent may never emit finished, so destroyed ends the wait
    // too, as Rejected.
    QObject::connect(_dialog, &QObject::destroyed, QCoreApplication::instance(),
                     [finish] { finish(QDialog::Rejected); });
}

int DialogResultAwaiter::await_resume() const noexcept { return _state->result; }

QCoro::Task<int> openAndWait(QDialog* dialog) {
    DialogResultAwaiter awaiter(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns without waiting for the answer. The signals are connected once co_await
    // suspends, so nothing may run the event loop in between, or an early answer would be missed.
    dialog->open();
    const int result = co_await awaiter;
    co_return result;
}

QCoro::Task<int> showAndWait(QDialog* dialog) {
    DialogResultAwaiter awaiter(dialog);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setResult(0);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    const int result = co_await awaiter;
    co_return result;
}

namespace {

// Deletes the dialog at the end of the awaiting frame unless it is gone already.
struct DialogOwner {
    QPointer<QDialog> dialog;
    ~DialogOwner() {
        if (dialog) dialog->deleteLater();
    }
};

// Where a file dialog starts: the user's documents, else the home folder;
// never the folder the program happened to start in.
QString startingFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

QCoro::Task<std::optional<QString>> runFileDialog(QPointer<QWidget> parent, FileRequest request, bool save) {
    const QPointer<QFileDialog> dialog = new QFileDialog(parent.data(), request.title, startingFolder());
    DialogOwner owner{dialog.data()};
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(request.extension));
    dialog->setDefaultSuffix(request.extension);
    if (save && !request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    // The pointer needs its own test: a dialog accepted, then destroyed before the queued
    // resumption runs, still gives Accepted.
    if (dialog.isNull() || result != QDialog::Accepted) co_return std::optional<QString>();
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) co_return std::optional<QString>();
    co_return std::optional<QString>(files.first());
}

}  // namespace

QCoro::Task<bool> confirm(QPointer<QWidget> parent, ConfirmRequest request) {
    const QPointer<Dialog> dialog = new Dialog(parent.data(), request.title);
    DialogOwner owner{dialog.data()};
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    auto* text = new QLabel(request.text);
    text->setWordWrap(true);
    // Shown as typed: the default AutoText could take a text that holds tags for rich text.
    text->setTextFormat(Qt::PlainText);
    text->setAccessibleName(request.text);
    dialog->body()->addWidget(text);
    QPushButton* cancel = dialog->addButton(request.cancelLabel);
    QPushButton* ok = dialog->addButton(request.confirmLabel, request.destructive ? Dialog::ButtonRole::destructive
                                                                                  : Dialog::ButtonRole::primary);
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    co_return result == QDialog::Accepted;
}

QString nameFilter(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == QLatin1String("xlsx")) return QStringLiteral("Excel workbook (*.xlsx)");
    if (lower == QLatin1String("pdf")) return QStringLiteral("PDF document (*.pdf)");
    if (lower == QLatin1String("image")) return QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)");
    // Other extensions build their filter from the name: csv gives CSV file (*.csv).
    return QStringLiteral("%1 file (*.%2)").arg(extension.toUpper(), lower);
}

PathPicker nativeSavePathPicker(QPointer<QWidget> parent) {
    // runFileDialog() takes its arguments by value into its own coroutine frame, so the picker may
    // go away while the dialog is open. If the parent is gone by the time of the call, the dialog
    // opens without one.
    return [parent](FileRequest request) { return runFileDialog(parent, std::move(request), true); };
}

PathPicker nativeOpenPathPicker(QPointer<QWidget> parent) {
    return [parent](FileRequest request) { return runFileDialog(parent, std::move(request), false); };
}

}  // namespace quorvel_app::ui_kit
