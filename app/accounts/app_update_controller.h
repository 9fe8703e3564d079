#pragma once

#include "platform/runtime/lifetime.h"

#include "app/accounts/app_update_service.h"
#include "app/accounts/app_update_service_io.h"
#include "platform/runtime/date_time.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What the progress dialog of a download shows.
struct AppUpdateProgress {
    std::optional<double> fraction;  // none: indeterminate
    QString message;

    // "<fraction × 100, clamped, no decimals>%", or "" while indeterminate.
    QString percentText() const;
};

// The home page's side of updates: the silent start-up check, the "Update"
// badge, the About & Updates card's texts and the download flow. The page
// supplies the dialogs and messages as callbacks.
class AppUpdateController {
public:
    struct Callbacks {
        std::function<bool()> isMounted;  // unset: always mounted
        std::function<void()> redraw;
        std::function<void(const QString& text, std::chrono::milliseconds shownFor)> showMessage;
        // "Cancel" (false) / "Update now" (true).
        std::function<QCoro::Task<bool>(const QString& title, const QString& text)> confirm;
        // Opens the progress dialog (which neither a tap outside nor back closes) or refreshes it.
        std::function<void(const AppUpdateProgress&)> showProgress;
        // Closes the progress dialog when it is still open.
        std::function<void()> closeProgress;
        // The dialog with "Close" and "Open in browser"; the page closes it after
        // "Open in browser" only when `openInBrowser` gives true. Without
        // `openInBrowser` (the download failed its verification) the dialog
        // offers only "Close".
        std::function<void(const QString& title, const QString& text, std::function<QCoro::Task<bool>()> openInBrowser)>
            showFailure;
        std::function<void()> closeApplication;
        // Saves what is pending on this computer before the app closes for
        // Setup (as logout does); false keeps the app open.
        std::function<QCoro::Task<bool>()> persistBeforeClose;
    };

    static inline const QString kUnsavedBeforeUpdate = QStringLiteral(
        "The update is ready, but recent changes could not be saved on this computer yet. Quorvel POS stays open; "
        "try the update again once they are saved.");

    AppUpdateController(app_update_service_io::UpdateIo io, Callbacks callbacks);
    ~AppUpdateController();
    AppUpdateController(const AppUpdateController&) = delete;
    AppUpdateController& operator=(const AppUpdateController&) = delete;

    // The page's dialogs and messages; the Settings page installs them.
    Callbacks& callbacks() { return _callbacks; }

    QCoro::Task<> _checkForAppUpdate(bool showResult = false);
    QCoro::Task<> _downloadAvailableAppUpdate();

    const std::optional<AppUpdateInfo>& availableAppUpdate() const { return _availableAppUpdate; }
    bool _hasAvailableAppUpdate() const { return _availableAppUpdate.has_value(); }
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

private:
    bool mounted() const;
    void redraw() const;

    app_update_service_io::UpdateIo _io;
    Callbacks _callbacks;
    rt::Lifetime _lifetime;

    std::optional<AppUpdateInfo> _availableAppUpdate;
    bool _isCheckingForAppUpdate = false;
    bool _isDownloadingAppUpdate = false;
    bool _appUpdateCheckFailed = false;
    std::optional<rt::DateTime> _lastAppUpdateCheckAt;
    std::optional<AppUpdateProgress> _progress;
};
