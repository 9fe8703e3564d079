#pragma once

#include "platform/runtime/clock.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvel_app::accounts {

namespace app_update_service_io {

// Where updates come from and who must have signed them. No host is built in:
// without a manifest host the app never checks, and without trusted hosts no
// installer is ever downloaded.
struct AppUpdateSettings {
    QString updateManifestHost;
    QStringList trustedInstallerHosts;  // lower case
    QString installerPublisherName;

    // The environment (QUORVEL_UPDATE_MANIFEST_HOST, QUORVEL_TRUSTED_INSTALLER_HOSTS
    // separated by commas or blanks, QUORVEL_INSTALLER_PUBLISHER) wins over the
    // settings file named by QUORVEL_UPDATE_SETTINGS, else "update-settings.ini"
    // beside the program (keys manifestHost, trustedInstallerHosts, installerPublisher
    // in the group [update]).
    static AppUpdateSettings load();
    static AppUpdateSettings fromFile(const QString& path);
};

// Checks an installer's code signature: valid, chained to a trusted root, not
// revoked, and signed by `publisherName`.
class InstallerVerifier {
public:
    virtual ~InstallerVerifier() = default;
    // None when the file passes; otherwise why it does not (or why it could not be checked).
    virtual std::optional<QString> verify(const QString& path, const QString& publisherName) = 0;
};

// Starts the staged installer once the app has ended, and opens download pages.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // The process id of the started launcher; 0 when nothing was started.
    virtual qint64 startInstallerAfterExit(const QString& installerPath, const QString& logPath,
                                           qint64 appProcessId) = 0;
    // Opens `address` in the system's browser; false when that could not be started.
    virtual bool openInBrowser(const QUrl& address) = 0;
};

// Refuses every installer: this system has no code-signature verification for
// Windows installers, and an unverified installer is never started.
class UnsupportedInstallerVerifier final : public InstallerVerifier {
public:
    std::optional<QString> verify(const QString& path, const QString& publisherName) override;
};

// Starts nothing; opens pages with xdg-open.
class UnsupportedInstallerLauncher final : public InstallerLauncher {
public:
    qint64 startInstallerAfterExit(const QString& installerPath, const QString& logPath,
                                   qint64 appProcessId) override;
    bool openInBrowser(const QUrl& address) override;
};

// Starts the hidden PowerShell launcher script and opens pages with explorer.exe (Windows).
class PowerShellInstallerLauncher final : public InstallerLauncher {
public:
    qint64 startInstallerAfterExit(const QString& installerPath, const QString& logPath,
                                   qint64 appProcessId) override;
    bool openInBrowser(const QUrl& address) override;
};

std::unique_ptr<InstallerVerifier> platformInstallerVerifier();
std::unique_ptr<InstallerLauncher> platformInstallerLauncher();

// What the update input and output works with. Copied into each operation; the
// pointed-to objects must outlive it.
struct UpdateIo {
    AppUpdateSettings settings;
    rt::Clock* clock = nullptr;
    QNetworkAccessManager* network = nullptr;  // null: each operation uses its own client
    InstallerVerifier* verifier = nullptr;     // null: every installer is refused
    InstallerLauncher* launcher = nullptr;     // null: nothing is started
    QString stagingFolder;                     // empty: "update-staging" in the user's own data folder
    qint64 appProcessId = 0;                   // 0: this process
};

// The failure of a download that is not a Windows installer or whose code
// signature does not verify.
inline const QString kNotAnInstaller = QStringLiteral("The downloaded file is not a valid Windows installer.");

inline constexpr qint64 kMaxInstallerBytes = 262144000;  // 250 MiB
inline constexpr qint64 kMinInstallerBytes = 1048576;    // 1 MiB

// (bytes received so far, announced total or none)
using ProgressCallback = std::function<void(qint64, std::optional<qint64>)>;

// The manifest object, or none on any failure.
QCoro::Task<std::optional<rt::Map>> fetchUpdateManifest(UpdateIo io);

// Downloads, checks, stages and starts the installer. None on success, else the
// text to show.
QCoro::Task<std::optional<QString>> prepareUpdateInstall(UpdateIo io, QString downloadUrl,
                                                         ProgressCallback onProgress);

// Opens a trusted download address in the browser; false when untrusted or not started.
QCoro::Task<bool> openUpdateDownload(UpdateIo io, QString downloadUrl);

// One HTTP exchange read as a stream. Dropping it aborts the request.
class HttpExchange {
public:
    HttpExchange(QNetworkAccessManager& network, const QUrl& url, rt::Clock& clock);
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // Waits for the status line and headers: the request must be sent within
    // `connectLimit`, the response must start within `responseLimit` of sending.
    // Throws TimeoutException, or CloudException("network-error") when no response came.
    QCoro::Task<> waitForResponse(std::chrono::milliseconds connectLimit,
                                  std::chrono::milliseconds responseLimit);
    // The next piece of the body; none at its end. Throws TimeoutException when
    // nothing arrives for `idleLimit`. A transport failure ends the body and
    // sets interrupted().
    QCoro::Task<std::optional<QByteArray>> nextChunk(std::chrono::milliseconds idleLimit);

    QUrl url() const { return _url; }
    int status() const;
    QList<QByteArray> headerValues(const QByteArray& name) const;
    std::optional<qint64> contentLength() const;
    bool interrupted() const;

    struct State;  // shared with the awaiters of the exchange

private:
    QUrl _url;
    rt::Clock& _clock;
    std::shared_ptr<State> _state;
};

class UpdateHttpError : public rt::Error {
public:
    using rt::Error::Error;
};

// True only for an https address on a trusted host whose path ends in ".exe".
bool isTrustedInstallerUri(const std::optional<QUrl>& uri, const QStringList& trustedHosts);

// Follows at most five redirects by hand, checking every address; returns the
// first response that is not a redirect. Throws FormatException "The update link
// is not trusted." and UpdateHttpError "Too many update redirects.".
QCoro::Task<std::unique_ptr<HttpExchange>> openTrustedDownload(QNetworkAccessManager& network, QUrl address,
                                                                 UpdateIo io);

// Base64 of the script's UTF-16 code units, low byte first (PowerShell's -EncodedCommand).
QString powerShellEncodedCommand(const QString& script);

// The script that waits for the app to end, then starts Setup, logging a failed start.
QString launcherScript(qint64 appProcessId, const QString& installerPath, const QString& logPath);

// The staged file name taken from the address's last path segment.
QString installerFileName(const QUrl& address);

QString stagingFolderPath(const UpdateIo& io);

}  // namespace app_update_service_io

}  // namespace quorvel_app::accounts
