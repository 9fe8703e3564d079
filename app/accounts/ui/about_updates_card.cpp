/*
 * Shows the app's version and update status with two action buttons, and supplies the dialogs that
 * an update run needs. While it lives, the card is registered with the update controller, which
 * calls back into it to ask for consent, report progress and announce failure. The buttons only
 * start controller tasks. State flows the other way through refresh(), which copies it from the
 * controller into the widgets; the card itself calls that just once, at the end of construction,
 * so later changes show only when refresh() is called again.
 */
#include "app/accounts/ui/about_updates_card.h"

#include "app/accounts/app_update_controller.h"
#include "app/accounts/ui/accounts_widgets.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app::accounts::ui {

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Updating Quorvel POS")) {
    setObjectName(QStringLiteral("updateProgressDialog"));
    setModal(true);
    setFixedWidth(420);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    QVBoxLayout* column = body();
    _bar = new QProgressBar;
    _bar->setAccessibleName(QStringLiteral("Update progress"));
    _bar->setTextVisible(false);
    _message = accounts_ui::label(QString());
    _message->setWordWrap(true);
    _percent = accounts_ui::label(QString());
    column->addWidget(_bar);
    column->addWidget(_message);
    column->addWidget(_percent);
}

// Called for each progress report. A known fraction is scaled to 1000 steps and truncated, so
// 0.4567 sets the bar to 456. The range is set every time because an earlier report without a
// fraction leaves it at 0 to 0.
void UpdateProgressDialog::show(const AppUpdateProgress& progress) {
    if (progress.fraction) {
        _bar->setRange(0, 1000);
        _bar->setValue(int(*progress.fraction * 1000));
    } else {
        _bar->setRange(0, 0);  // indeterminate
    }
    accounts_ui::setText(_message, progress.message);
    accounts_ui::setText(_percent, progress.percentText());
    _percent->setVisible(progress.fraction.has_value());
    // Only the first report opens the window; later ones just update its contents.
    if (!isVisible()) open();
}

// Ignoring the event keeps the window open even if the desktop sends a close request without the
// title bar button. closeProgress() gets past this because it deletes the dialog instead of
// closing it.
void UpdateProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

AboutUpdatesCard::AboutUpdatesCard(AppUpdateController& updates, std::function<QWidget*()> dialogParent,
                                   QWidget* parent)
    : QWidget(parent), _updates(updates), _dialogParent(std::move(dialogParent)) {
    setObjectName(QStringLiteral("aboutUpdates"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(accounts_ui::divider());
    column->addWidget(accounts_ui::sectionHead(QStringLiteral("About & Updates"), QStringLiteral("Quorvel POS"),
                                               AppUpdateController::currentVersionLine(), accounts_ui::accent(this)));
    _status = accounts_ui::label(QString());
    _status->setObjectName(QStringLiteral("updateStatus"));
    _status->setWordWrap(true);
    column->addWidget(_status);
    _notes = accounts_ui::note(QString());
    _notes->setFont(app_theme::font(app_theme::TextStyle::bodySmall));
    column->addWidget(_notes);
    auto* actions = new QHBoxLayout;
    _check = accounts_ui::pushButton(QStringLiteral("Check for updates"));
    _download = accounts_ui::pushButton(QStringLiteral("Download and install"));
    actions->addWidget(_check);
    actions->addWidget(_download);
    actions->addStretch(1);
    column->addLayout(actions);
    connect(_check, &QPushButton::clicked, this,
            [this] { rt::startDetached(_updates.checkForAppUpdate(true), QStringLiteral("check for updates")); });
    connect(_download, &QPushButton::clicked, this, [this] {
        rt::startDetached(_updates.downloadAvailableAppUpdate(), QStringLiteral("download the update"));
    });
    // Registration and the first refresh() come last because refresh() writes to all the labels
    // and buttons, whose pointers hold nothing usable until the lines above have run.
    _updates.setDialogs(this);
    refresh();
}

AboutUpdatesCard::~AboutUpdatesCard() {
    // The controller outlives the card: its dialogs go with the card.
    _updates.setDialogs(nullptr);
    // These dialogs are parented to dialogParent(), so destroying the card would not by itself
    // remove them. Both members are QPointers: a dialog already destroyed with its parent reads as
    // null, and deleting null does nothing.
    delete _progress;
    delete _failure;
}

// Hands back the task of the shared helper instead of being a coroutine itself, so the card is not
// used once this call returns.
QCoro::Task<bool> AboutUpdatesCard::confirm(QString title, QString text) {
    return ui_kit::confirm(QPointer<QWidget>(dialogParent()), {.title = std::move(title), .text = std::move(text),
                                                              .confirmLabel = QStringLiteral("Update now")});
}

void AboutUpdatesCard::showProgress(const AppUpdateProgress& progress) {
    if (!_progress) _progress = new UpdateProgressDialog(dialogParent());
    _progress->show(progress);
}

// deleteLater() lets event handlers of the dialog that are still running finish. Clearing the
// pointer at once makes the next showProgress() build a new dialog instead of reusing one that is
// about to go.
void AboutUpdatesCard::closeProgress() {
    if (_progress) _progress->deleteLater();
    _progress.clear();
}

void AboutUpdatesCard::showFailure(const QString& title, const QString& text,
                                   std::function<QCoro::Task<bool>()> openInBrowser) {
    // At most one failure dialog exists: a new failure replaces one still open. If the user closed
    // the last one, WA_DeleteOnClose destroyed it and the QPointer is already null.
    delete _failure;
    auto* dialog = new ui_kit::Dialog(dialogParent(), title);
    dialog->setObjectName(QStringLiteral("updateFailureDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QLabel* message = accounts_ui::label(text);
    message->setWordWrap(true);
    dialog->body()->addWidget(message);
    QPushButton* close = dialog->addButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // Without a function there is no button, since calling an empty std::function throws.
    if (openInBrowser) {
        QPushButton* browser = dialog->addButton(QStringLiteral("Open in browser"), ui_kit::Dialog::ButtonRole::primary);
        connect(browser, &QPushButton::clicked, dialog, [dialog, openInBrowser] {
            // The inner lambda captures nothing and takes its state as parameters, because a
            // coroutine copies its parameters into its frame while captures stay in the lambda
            // object, which is gone after the first suspension. The QPointer covers a dialog
            // closed during the wait. If the browser did not open, the dialog stays up so the user
            // can try again.
            rt::startDetached(
                [](QPointer<QDialog> target, std::function<QCoro::Task<bool>()> open) -> QCoro::Task<> {
                    auto opening = open();
                    const bool opened = co_await std::move(opening);
                    if (opened && target) target->accept();
                }(QPointer<QDialog>(dialog), openInBrowser),
                QStringLiteral("open the update in the browser"));
        });
    }
    _failure = dialog;
    dialog->open();
}

void AboutUpdatesCard::refresh() {
    accounts_ui::setText(_status, _updates.statusLine());
    const bool available = _updates.availableAppUpdate().has_value();
    // The empty style sheet matters as much as the coloured one: it takes the highlight off again
    // once no update is available.
    _status->setStyleSheet(available ? QStringLiteral("color: %1; font-weight: 600")
                                           .arg(AppPalette::of(this).error().name())
                                     : QString());
    const QString notes = available ? _updates.availableAppUpdate()->releaseNotes : QString();
    accounts_ui::setText(_notes, notes);
    _notes->setVisible(!notes.isEmpty());
    _check->setText(_updates.checkButtonText());
    // The button texts change with the controller's state, so the accessible names are copied
    // again each time.
    _check->setAccessibleName(_check->text());
    _check->setEnabled(!_updates.isCheckingForAppUpdate());
    _download->setVisible(_updates.showsDownloadButton());
    _download->setText(_updates.downloadButtonText());
    _download->setAccessibleName(_download->text());
    _download->setEnabled(!_updates.isDownloadingAppUpdate());
}

}  // namespace quorvel_app::accounts::ui
