#include "app/ui_kit/dialog_awaiter.h"

#include "app/ui_kit/keyboard_button_box.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui_kit {

DialogResultAwaiter::DialogResultAwaiter(QDialog* dialog) : _dialog(dialog), _state(std::make_shared<State>()) {}

bool DialogResultAwaiter::await_ready() const noexcept { return _dialog.isNull(); }

void DialogResultAwaiter::await_suspend(std::coroutine_handle<> waiter) {
    _state->waiter = waiter;
    std::shared_ptr<State> state = _state;
    // Resumed from the event loop, never from inside the dialog's own signal
    // or destructor, and only once.
    auto finish = [state](int result) {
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

namespace {

// Deletes the dialog at the end of the awaiting frame unless it is gone already.
struct DialogOwner {
    QPointer<QDialog> dialog;
    ~DialogOwner() {
        if (dialog) dialog->deleteLater();
    }
};

QCoro::Task<std::optional<QString>> runFileDialog(QPointer<QWidget> parent, FileRequest request, bool save) {
    const QPointer<QFileDialog> dialog = new QFileDialog(parent.data(), request.title);
    DialogOwner owner{dialog.data()};
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(request.extension));
    dialog->setDefaultSuffix(request.extension);
    if (save && !request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    if (dialog.isNull() || result != QDialog::Accepted) co_return std::optional<QString>();
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) co_return std::optional<QString>();
    co_return std::optional<QString>(files.first());
}

}  // namespace

QCoro::Task<bool> confirm(QPointer<QWidget> parent, ConfirmRequest request) {
    const QPointer<QDialog> dialog = new QDialog(parent.data());
    DialogOwner owner{dialog.data()};
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setWindowTitle(request.title);
    dialog->setAccessibleName(request.title);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(request.text);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setAccessibleName(request.text);
    layout->addWidget(text);
    auto* buttons = new ui_kit::KeyboardButtonBox;
    QPushButton* cancel = buttons->addButton(request.cancelLabel, QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton(request.confirmLabel, QDialogButtonBox::AcceptRole);
    cancel->setAccessibleName(request.cancelLabel);
    ok->setAccessibleName(request.confirmLabel);
    if (request.destructive) ok->setProperty("role", QStringLiteral("destructive"));
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    co_return result == QDialog::Accepted;
}

QString nameFilter(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == QLatin1String("xlsx")) return QStringLiteral("Excel workbook (*.xlsx)");
    if (lower == QLatin1String("pdf")) return QStringLiteral("PDF document (*.pdf)");
    if (lower == QLatin1String("image")) return QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)");
    return QStringLiteral("%1 file (*.%2)").arg(extension.toUpper(), lower);
}

PathPicker nativeSavePathPicker(QPointer<QWidget> parent) {
    return [parent](FileRequest request) { return runFileDialog(parent, std::move(request), true); };
}

PathPicker nativeOpenPathPicker(QPointer<QWidget> parent) {
    return [parent](FileRequest request) { return runFileDialog(parent, std::move(request), false); };
}

}  // namespace ui_kit
