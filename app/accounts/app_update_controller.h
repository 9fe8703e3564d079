#pragma once

#include "platform/runtime/lifetime.h"

#include "app/accounts/app_update_service.h"
#include "app/accounts/app_update_service_io.h"
#include "app/model/notifier.h"
#include "platform/runtime/date_time.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::accounts {

// What the progress dialog of a download shows.
struct AppUpdateProgress {
    std::optional<double> fraction;  // none: indeterminate
    QString message;

    // "<fraction × 100, clamped, no decimals>%", or "" while indeterminate.
    QString percentText() const;
};

// The dialogs of an update, as the About & Updates card shows them.
class AppUpdateDialogs {
public:
    virtual ~AppUpdateDialogs() = default;

    // "Cancel" (false) / "Update now" (true).
    virtual QCoro::Task<bool> confirm(QString title, QString text) = 0;
    // Opens the progress dialog (which neither a tap outside nor back closes) or refreshes it.
    virtual void showProgress(const AppUpdateProgress& progress) = 0;
    // Closes the progress dialog when it is still open.
    virtual void closeProgress() = 0;
    // The dialog with "Close" and "Open in browser"; it closes after "Open in
    // browser" only when `openInBrowser` gives true. Without `openInBrowser`
    // (the download failed its verification) it offers only "Close".
    virtual void showFailure(const QString& title, const QString& text,
                             std::function<QCoro::Task<bool>()> openInBrowser) = 0;
};

// The home page's side of updates: the silent start-up check, the "Update"
// badge, the About & Updates card's texts and the download flow. The card
// lends its dialogs while it is shown; without them nothing is installed.
class AppUpdateController : public QObject {
    Q_OBJECT
public:
    // What the updates have of their own beside the messages to the user.
    struct Setup {
        std::function<void()> closeApplication;
        // Saves what is pending on this computer before the app closes for
        // Setup (as logout does); false keeps the app open.
        std::function<QCoro::Task<bool>()> persistBeforeClose;
    };

    static inline const QString kUnsavedBeforeUpdate = QStringLiteral(
        "The update is ready, but recent changes could not be saved on this computer yet. Quorvel POS stays open; "
        "try the update again once they are saved.");

    AppUpdateController(app_update_service_io::UpdateIo io, quorvel_app::Notifier& notifier, Setup setup,
                        QObject* parent = nullptr);
    ~AppUpdateController();
    AppUpdateController(const AppUpdateController&) = delete;
    AppUpdateController& operator=(const AppUpdateController&) = delete;

    // The card's dialogs while it is shown; null when it goes.
    void setDialogs(AppUpdateDialogs* dialogs) { _dialogs = dialogs; }

    QCoro::Task<> checkForAppUpdate(bool showResult = false);
    QCoro::Task<> downloadAvailableAppUpdate();

    const std::optional<AppUpdateInfo>& availableAppUpdate() const { return _availableAppUpdate; }
    bool hasAvailableAppUpdate() const { return _availableAppUpdate.has_value(); }
    bool isCheckingForAppUpdate() const { return _isCheckingForAppUpdate; }
    bool isDownloadingAppUpdate() const { return _isDownloadingAppUpdate; }
    bool appUpdateCheckFailed() const { return _appUpdateCheckFailed; }
    const std::optional<rt::DateTime>& lastAppUpdateCheckAt() const { return _lastAppUpdateCheckAt; }
    const std::optional<AppUpdateProgress>& progress() const { return _progress; }

    // The About & Updates card.
    static QString currentVersionLine();  // "Current version 1.0.36+36"
    QString statusLine() const;
    bool showsDownloadButton() const;
    QString checkButtonText() const;
    QString downloadButtonText() const;

    static QString downloadMessage(qint64 received, std::optional<qint64> total);

signals:
    // The check, the download or what is on offer changed: redraw.
    void changed();

private:
    app_update_service_io::UpdateIo _io;
    quorvel_app::Notifier& _notifier;
    Setup _setup;
    AppUpdateDialogs* _dialogs = nullptr;
    rt::Lifetime _lifetime;

    std::optional<AppUpdateInfo> _availableAppUpdate;
    bool _isCheckingForAppUpdate = false;
    bool _isDownloadingAppUpdate = false;
    bool _appUpdateCheckFailed = false;
    std::optional<rt::DateTime> _lastAppUpdateCheckAt;
    std::optional<AppUpdateProgress> _progress;
};

}  // namespace quorvel_app::accounts
