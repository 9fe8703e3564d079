#pragma once

#include "app/ui_kit/themed_dialog.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class AppUpdateController;
struct AppUpdateProgress;

namespace stallwick_app {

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
// status, "Check for updates" and "Download and install". It also gives the
// update controller its dialogs.
class AboutUpdatesCard : public QWidget {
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

private:
    void installDialogs();

    AppUpdateController& _updates;
    std::function<QWidget*()> _dialogParent;
    QLabel* _status;
    QLabel* _notes;
    QPushButton* _check;
    QPushButton* _download;
    QPointer<UpdateProgressDialog> _progress;
    QPointer<QDialog> _failure;
};

}  // namespace stallwick_app
