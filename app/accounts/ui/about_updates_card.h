#pragma once

#include "app/ui_kit/themed_dialog.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

#include "app/accounts/app_update_controller.h"

namespace quorvel_app::accounts::ui {

// The progress of a download: neither Escape nor the window's close button
// ends it; the controller closes it.
class UpdateProgressDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget* parent = nullptr);
    void show(const AppUpdateProgress& progress);
    QProgressBar* bar() const { return _bar; }
    QLabel* message() const { return _message; }
    QLabel* percent() const { return _percent; }

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* _bar;
    QLabel* _message;
    QLabel* _percent;
};

// The About & Updates card at the end of the Settings page: version, update
// status, "Check for updates" and "Download and install". It also lends the
// update controller its dialogs while it is shown.
class AboutUpdatesCard : public QWidget, public AppUpdateDialogs {
    Q_OBJECT
public:
    AboutUpdatesCard(AppUpdateController& updates, std::function<QWidget*()> dialogParent, QWidget* parent = nullptr);
    ~AboutUpdatesCard() override;

    void refresh();

    QLabel* statusLine() const { return _status; }
    QLabel* releaseNotes() const { return _notes; }
    QPushButton* checkButton() const { return _check; }
    QPushButton* downloadButton() const { return _download; }
    UpdateProgressDialog* progressDialog() const { return _progress; }
    QDialog* failureDialog() const { return _failure; }

    // AppUpdateDialogs
    QCoro::Task<bool> confirm(QString title, QString text) override;
    void showProgress(const AppUpdateProgress& progress) override;
    void closeProgress() override;
    void showFailure(const QString& title, const QString& text,
                     std::function<QCoro::Task<bool>()> openInBrowser) override;

private:
    QWidget* dialogParent() { return _dialogParent ? _dialogParent() : window(); }

    AppUpdateController& _updates;
    std::function<QWidget*()> _dialogParent;
    QLabel* _status;
    QLabel* _notes;
    QPushButton* _check;
    QPushButton* _download;
    QPointer<UpdateProgressDialog> _progress;
    QPointer<QDialog> _failure;
};

}  // namespace quorvel_app::accounts::ui
