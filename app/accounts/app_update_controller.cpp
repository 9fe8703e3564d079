/*
 * Drives a check for a newer release and the download that installs it, and derives the update
 * card's texts from the state both leave behind. A check stores the offer; a download needs such
 * an offer and a confirmation from the dialogs, then reports progress and closes the app once the
 * installer is waiting. Both are coroutines that test a lifetime token after waiting, and they
 * announce new state with changed(). The dialogs can be withdrawn at any wait, so the pointer is
 * tested again before use.
 */
#include "app/accounts/app_update_controller.h"

#include <algorithm>

namespace quorvel_app::accounts {

namespace {

using namespace std::chrono_literals;

constexpr auto kMessageTime = 4s;
constexpr auto kCloseDelay = 1400ms;

// 1048576 is 1024 × 1024, so 5242880 bytes give "5.0".
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / 1048576.0, 'f', 1); }

}  // namespace

QString AppUpdateProgress::percentText() const {
    if (!fraction) return {};
    // A fraction of 0.456 gives "46%", and one above 1 still gives "100%".
    return QString::number(std::clamp(*fraction * 100.0, 0.0, 100.0), 'f', 0) + QLatin1Char('%');
}

AppUpdateController::AppUpdateController(app_update_service_io::UpdateIo io, quorvel_app::Notifier& notifier,
                                         Setup setup, QObject* parent)
    : QObject(parent), _io(std::move(io)), _notifier(notifier), _setup(std::move(setup)) {}

AppUpdateController::~AppUpdateController() = default;

QCoro::Task<> AppUpdateController::checkForAppUpdate(bool showResult) {
    // A call made while a check is running ends at once, without a message even if showResult is
    // true.
    if (_isCheckingForAppUpdate) co_return;
    _isCheckingForAppUpdate = true;
    emit changed();
    const rt::LifetimeToken alive = _lifetime.token();
    const std::optional<AppUpdateInfo> entry = co_await app_update_service::fetchLatestAppUpdate(_io);
    if (!alive) co_return;
    // The flag is cleared even when the page went away, so a later check can run.
    const bool newer = entry && entry->isNewerThanCurrent();
    // Without an entry newer is false, so a failed check also withdraws an offer found by an
    // earlier one.
    if (newer)
        _availableAppUpdate = entry;
    else
        _availableAppUpdate.reset();
    _appUpdateCheckFailed = !entry;
    // The time is noted for failed checks too; statusLine uses it to tell "not checked" from
    // "unable to check".
    if (_io.clock) _lastAppUpdateCheckAt = _io.clock->now();
    _isCheckingForAppUpdate = false;
    emit changed();
    if (!showResult) co_return;
    if (!entry)
        _notifier.showMessage(QStringLiteral("Unable to check for updates right now."), {.duration = kMessageTime});
    else if (!newer)
        _notifier.showMessage(QStringLiteral("This app is up to date."), {.duration = kMessageTime});
}

QCoro::Task<> AppUpdateController::downloadAvailableAppUpdate() {
    if (!_availableAppUpdate || _availableAppUpdate->downloadUrl.isEmpty() || _isDownloadingAppUpdate) co_return;
    // This is a copy because a check that finishes while the question is open may replace or reset
    // the stored offer.
    const AppUpdateInfo update = *_availableAppUpdate;
    const rt::LifetimeToken alive = _lifetime.token();

    // Stays false when no dialogs are set, so the download cannot start without an answer from the
    // user.
    bool accepted = false;
    if (_dialogs) {
        const QString title = QStringLiteral("Install Quorvel POS %1?").arg(update.version);
        const QString text = QStringLiteral(
            "Quorvel POS will securely download and verify the update. When the download is ready, the app will "
            "close and Setup will open automatically. Please complete any sale in progress first.");
        auto asking = _dialogs->confirm(title, text);
        accepted = co_await std::move(asking);
    }
    if (!alive || !accepted) co_return;

    _isDownloadingAppUpdate = true;
    emit changed();
    _progress = AppUpdateProgress{std::nullopt, QStringLiteral("Connecting to the update server...")};
    if (_dialogs) _dialogs->showProgress(*_progress);

    // The callback carries its own token and also tests _progress, so a late report neither
    // touches a destroyed controller nor opens a progress dialog that was already closed.
    auto onProgress = [this, alive](qint64 received, std::optional<qint64> total) {
        if (!alive || !_progress) return;
        // An unknown or zero total leaves the bar indeterminate and avoids a division by zero; 25
        // of 100 bytes give 0.25.
        if (total && *total > 0) {
            _progress->fraction = std::clamp(double(received) / double(*total), 0.0, 1.0);
        } else {
            _progress->fraction.reset();
        }
        _progress->message = downloadMessage(received, total);
        if (_dialogs) _dialogs->showProgress(*_progress);
    };
    const std::optional<QString> failure =
        co_await app_update_service_io::prepareUpdateInstall(_io, update.downloadUrl, onProgress);
    if (!alive) co_return;

    // No failure means the launcher has been started and is waiting for this process to exit, so
    // closing the application is what lets Setup begin.
    if (!failure) {
        _progress = AppUpdateProgress{1.0, QStringLiteral("Update verified. Closing Quorvel POS to start Setup...")};
        if (_dialogs) _dialogs->showProgress(*_progress);
        if (_io.clock) co_await _io.clock->sleep(kCloseDelay);
        if (!alive) co_return;
        // Nothing typed may be lost when the app closes for Setup.
        bool saved = true;
        // Without this hook there is nothing to save and saved stays true. With it, the
        // application is closed only after the save has reported success.
        if (_setup.persistBeforeClose) {
            auto persist = _setup.persistBeforeClose();
            saved = co_await std::move(persist);
            if (!alive) co_return;
        }
        // Progress and flag are cleared before the result is looked at, so the card is usable
        // again if the app stays open.
        if (_dialogs) _dialogs->closeProgress();
        _progress.reset();
        _isDownloadingAppUpdate = false;
        emit changed();
        if (!saved) {
            _notifier.showMessage(kUnsavedBeforeUpdate, {.duration = 6000ms});
            co_return;
        }
        if (_setup.closeApplication) _setup.closeApplication();
        co_return;
    }

    if (_dialogs) _dialogs->closeProgress();
    _progress.reset();
    _isDownloadingAppUpdate = false;
    emit changed();
    // The card may have gone during the download. The state above is cleared first, so only the
    // failure dialog is skipped.
    if (!_dialogs) co_return;
    // A download that failed its verification is not offered again through
    // the browser, and nothing calls it verified.
    if (*failure == app_update_service_io::kNotAnInstaller) {
        _dialogs->showFailure(QStringLiteral("Automatic update could not continue"),
                              *failure + QStringLiteral("\n\nYou can try again later."), {});
        co_return;
    }
    // The dialog may call the lambda after this coroutine has ended, so it captures copies instead
    // of the controller. The lambda is not a coroutine itself: openUpdateDownload takes both
    // values by value, so its task does not depend on the lambda staying alive.
    const app_update_service_io::UpdateIo io = _io;
    const QString address = update.downloadUrl;
    auto openInBrowser = [io, address]() -> QCoro::Task<bool> {
        return app_update_service_io::openUpdateDownload(io, address);
    };
    _dialogs->showFailure(
        QStringLiteral("Automatic update could not continue"),
        *failure + QStringLiteral("\n\nYou can try again, or open the verified installer in your browser."),
        openInBrowser);
}

QString AppUpdateController::currentVersionLine() {
    return QStringLiteral("Current version ") + QString::fromLatin1(app_update_service::kCurrentVersion);
}

// The order of the tests matters: an offer comes first, then the missing check time, since the
// failure flag is also false before the first check and would otherwise read as "up to date".
QString AppUpdateController::statusLine() const {
    if (_availableAppUpdate) return QStringLiteral("Version %1 is available.").arg(_availableAppUpdate->version);
    if (!_lastAppUpdateCheckAt) return QStringLiteral("Update status has not been checked.");
    if (_appUpdateCheckFailed) return QStringLiteral("Unable to check for updates right now.");
    return QStringLiteral("This app is up to date.");
}

bool AppUpdateController::showsDownloadButton() const {
    return _availableAppUpdate && !_availableAppUpdate->downloadUrl.isEmpty();
}

QString AppUpdateController::checkButtonText() const {
    return _isCheckingForAppUpdate ? QStringLiteral("Checking...") : QStringLiteral("Check for updates");
}

QString AppUpdateController::downloadButtonText() const {
    return _isDownloadingAppUpdate ? QStringLiteral("Downloading update...") : QStringLiteral("Download and install");
}

// With 5242880 of 10485760 bytes the text is "Downloading 5.0 of 10.0 MB..."; without a usable
// total it is "Downloading 5.0 MB...".
QString AppUpdateController::downloadMessage(qint64 received, std::optional<qint64> total) {
    if (total && *total > 0)
        return QStringLiteral("Downloading %1 of %2 MB...").arg(megabytes(received), megabytes(*total));
    return QStringLiteral("Downloading %1 MB...").arg(megabytes(received));
}

}  // namespace quorvel_app::accounts
