/*
 * Fetches the update manifest over HTTPS, downloads an installer, checks it and hands it to a
 * launcher that starts it after the app exits. HttpExchange turns the signals of a network reply
 * into steps to await: first waitForResponse, then nextChunk until it gives none, then
 * interrupted(). prepareUpdateInstall runs the whole path, from openTrustedDownload through a
 * ".part" file and its size, format and signature checks to the final rename and the launch. The
 * settings, read from an ini file and overridden by the environment, supply the allowed hosts and
 * the expected publisher.
 */
#include "app/accounts/app_update_service_io.h"

#include "app/offline/workspace_store_native.h"
#include "platform/runtime/base64.h"
#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>

#include <coroutine>
#include <utility>

namespace quorvel_app::accounts {

namespace app_update_service_io {

namespace {

using namespace std::chrono_literals;

// Connecting and answering have separate limits, and the second starts when the request has been
// sent, so the manifest's headers may take up to 8 + 10 = 18 seconds.
constexpr auto kManifestConnectLimit = 8s;
constexpr auto kManifestResponseLimit = 10s;
// The manifest is three short texts; anything larger is not one.
constexpr qint64 kMaxManifestBytes = 64 * 1024;
constexpr auto kDownloadConnectLimit = 15s;
constexpr auto kDownloadResponseLimit = 20s;
// A body that stops arriving part-way would otherwise hold the download (and
// its progress dialog, which cannot be closed) open for ever.
constexpr auto kDownloadIdleLimit = 30s;
// The first request counts too, so six requests allow five redirects to be followed.
constexpr int kMaxDownloadRequests = 6;

const QString kUntrusted = QStringLiteral("The update link is not trusted.");
const QString kGenericFailure = QStringLiteral("The update could not be downloaded or prepared.");

// "a.host, B.host a.host" gives "a.host" and "b.host". The lower case is needed because
// isTrustedInstallerUri lowers the address's host before it looks it up.
QStringList splitHosts(const QString& text) {
    QStringList hosts;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts))
        hosts.append(part.trimmed().toLower());
    hosts.removeDuplicates();
    return hosts;
}

// Inside a PowerShell single-quoted string each of the four single quotation
// marks (' U+2018 U+2019 U+201A U+201B) ends the string unless doubled.
QString quoted(const QString& text) {
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        result.append(c);
        if (c == QChar(0x27) || c == QChar(0x2018) || c == QChar(0x2019) || c == QChar(0x201A) || c == QChar(0x201B))
            result.append(c);
    }
    return result;
}

// Other 3xx codes, such as 304, are not followed; they count as a final answer and then fail the
// test for 200.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A file that cannot be removed is not reported here; a later open or rename shows the problem if
// the leftover matters.
void removeQuietly(const QString& path) {
    if (QFile::exists(path)) QFile::remove(path);
}

}  // namespace

// ---------------------------------------------------------------- settings

AppUpdateSettings AppUpdateSettings::fromFile(const QString& path) {
    AppUpdateSettings settings;
    // A missing file gives empty settings, which switch updates off: no manifest host means no
    // check, no installer host means every download address is refused, and no publisher means no
    // installer passes verification.
    if (path.isEmpty() || !QFileInfo::exists(path)) return settings;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("update"));
    settings.updateManifestHost = file.value(QStringLiteral("manifestHost")).toString().trimmed().toLower();
    const QVariant hosts = file.value(QStringLiteral("trustedInstallerHosts"));
    // QSettings reads an unquoted comma list as a string list.
    settings.trustedInstallerHosts = splitHosts(hosts.toStringList().join(QLatin1Char(',')));
    settings.installerPublisherName = file.value(QStringLiteral("installerPublisher")).toString().trimmed();
    return settings;
}

AppUpdateSettings AppUpdateSettings::load() {
    const auto env = QProcessEnvironment::systemEnvironment();
    QString path = env.value(QStringLiteral("QUORVEL_UPDATE_SETTINGS"));
    // The application folder is known only once a QCoreApplication exists; before that the path
    // stays empty and fromFile gives empty settings.
    if (path.isEmpty() && QCoreApplication::instance())
        path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("update-settings.ini"));
    AppUpdateSettings settings = fromFile(path);
    // The test is for presence, not content, so a variable that is set but empty clears the value
    // from the file.
    if (env.contains(QStringLiteral("QUORVEL_UPDATE_MANIFEST_HOST")))
        settings.updateManifestHost = env.value(QStringLiteral("QUORVEL_UPDATE_MANIFEST_HOST")).trimmed().toLower();
    if (env.contains(QStringLiteral("QUORVEL_TRUSTED_INSTALLER_HOSTS")))
        settings.trustedInstallerHosts = splitHosts(env.value(QStringLiteral("QUORVEL_TRUSTED_INSTALLER_HOSTS")));
    if (env.contains(QStringLiteral("QUORVEL_INSTALLER_PUBLISHER")))
        settings.installerPublisherName = env.value(QStringLiteral("QUORVEL_INSTALLER_PUBLISHER")).trimmed();
    return settings;
}

// ---------------------------------------------------------------- platform

std::optional<QString> UnsupportedInstallerVerifier::verify(const QString&, const QString&) {
    // A returned text is a refusal and its reason; a verifier accepts an installer by returning
    // none.
    return QStringLiteral("installer code signatures cannot be verified on this system");
}

qint64 UnsupportedInstallerLauncher::startInstallerAfterExit(const QString&, const QString&, qint64) {
    rt::logDebug(QStringLiteral("Failed to start the installer: installers cannot be started on this system"));
    // prepareUpdateInstall reads any result that is not positive as "not started".
    return 0;
}

bool UnsupportedInstallerLauncher::openInBrowser(const QUrl& address) {
    // The address goes as a single argument straight to the program, with no shell in between to
    // interpret its characters.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {address.toString(QUrl::FullyEncoded)});
}

// The script is started detached because it must outlive this process, whose exit it waits for.
qint64 PowerShellInstallerLauncher::startInstallerAfterExit(const QString& installerPath, const QString& logPath,
                                                            qint64 appProcessId) {
    const QString script = launcherScript(appProcessId, installerPath, logPath);
    qint64 pid = 0;
    const QStringList arguments{QStringLiteral("-NoLogo"),          QStringLiteral("-NoProfile"),
                                QStringLiteral("-NonInteractive"),  QStringLiteral("-WindowStyle"),
                                QStringLiteral("Hidden"),           QStringLiteral("-EncodedCommand"),
                                powerShellEncodedCommand(script)};
    // The id belongs to the PowerShell process, not to the installer: a positive result shows that
    // the wait has begun, not that Setup has run.
    if (!QProcess::startDetached(QStringLiteral("powershell.exe"), arguments, QString(), &pid)) return 0;
    return pid;
}

bool PowerShellInstallerLauncher::openInBrowser(const QUrl& address) {
    return QProcess::startDetached(QStringLiteral("explorer.exe"), {address.toString(QUrl::FullyEncoded)});
}

std::unique_ptr<InstallerVerifier> platformInstallerVerifier() {
    // No Authenticode check is built into this program yet, so every platform refuses.
    return std::make_unique<UnsupportedInstallerVerifier>();
}

std::unique_ptr<InstallerLauncher> platformInstallerLauncher() {
#ifdef Q_OS_WIN
    return std::make_unique<PowerShellInstallerLauncher>();
#else
    return std::make_unique<UnsupportedInstallerLauncher>();
#endif
}

// ---------------------------------------------------------------- HTTP exchange

struct HttpExchange::State {
    // The pointer turns null when the reply is deleted elsewhere, for instance together with its
    // network manager; the waiting loops test for that.
    QPointer<QNetworkReply> reply;
    bool sent = false;
    bool finished = false;
    bool timedOut = false;
    bool interrupted = false;
    // Remembers a wake that came while nobody was waiting, so the next wait returns at once
    // instead of missing it.
    bool wakePending = false;
    // There is room for one waiting coroutine; a second would overwrite the first, so waits on one
    // exchange must follow one another.
    std::coroutine_handle<> waiter;
    rt::Clock::TimerHandle timer;

    // Taking the waiter out before scheduling means several signals in a row resume the coroutine
    // once; it then looks at the state itself to see what happened.
    void wake() {
        wakePending = true;
        // Resumed from the event loop, never from inside a reply's signal.
        if (auto h = std::exchange(waiter, {})) QTimer::singleShot(0, [h] { h.resume(); });
    }
    void arm(rt::Clock& clock, std::chrono::milliseconds limit, const std::shared_ptr<State>& self) {
        // Clears the mark of an earlier limit, so that it cannot end the wait that starts now.
        timedOut = false;
        // The state owns the timer, so a strong pointer in the timer's callback would form a
        // cycle.
        std::weak_ptr<State> weak = self;
        timer = clock.schedule(limit, [weak] {
            if (auto s = weak.lock()) {
                s->timedOut = true;
                s->wake();
            }
        });
    }
    // The status code becomes available with the response headers, before the body is complete.
    bool hasStatus() const {
        return reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }
};

namespace {

struct WakeAwaiter {
    explicit WakeAwaiter(std::shared_ptr<HttpExchange::State> s) : state(std::move(s)) {}
    std::shared_ptr<HttpExchange::State> state;
    // A pending wake is used up without suspending, and the caller's loop tests the state again. A
    // wake therefore means "look again", not that something particular has happened.
    bool await_ready() noexcept {
        if (!state->wakePending) return false;
        state->wakePending = false;
        return true;
    }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() noexcept { state->wakePending = false; }
};

// Qt numbers its network and proxy errors below ContentAccessDenied. Errors from there on, such as
// a 404, do not count as a broken transfer; the caller judges those by the status.
bool transportFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

}  // namespace

HttpExchange::HttpExchange(QNetworkAccessManager& network, const QUrl& url, rt::Clock& clock)
    : _url(url), _clock(clock), _state(std::make_shared<State>()) {
    QNetworkRequest request(url);
    // Qt would otherwise follow redirects itself; handled manually, each new address passes the
    // host check in openTrustedDownload before it is requested.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = network.get(request);
    _state->reply = reply;
    std::weak_ptr<State> weak = _state;
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak] {
        if (auto s = weak.lock()) {
            s->sent = true;
            s->wake();
        }
    });
    // These signals carry no state of their own: the loops read headers and bytes directly from
    // the reply and need only be woken.
    const auto poke = [weak] {
        if (auto s = weak.lock()) s->wake();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, poke);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, poke);
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
        if (auto s = weak.lock()) {
            s->finished = true;
            s->wake();
        }
    });
}

HttpExchange::~HttpExchange() {
    _state->timer.reset();
    if (QNetworkReply* reply = _state->reply) {
        // The handlers are cut first because abort() emits finished(). The reply is then deleted
        // from the event loop, as it may still be in use further up the call stack.
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QCoro::Task<> HttpExchange::waitForResponse(std::chrono::milliseconds connectLimit,
                                            std::chrono::milliseconds responseLimit) {
    auto state = _state;
    state->arm(_clock, connectLimit, state);
    bool sendingSeen = false;
    while (true) {
        // The status is tested first, so a response that arrives together with the end of the
        // reply or a timeout still counts as a response.
        if (state->hasStatus()) break;
        // The reply ended without a status, as with a refused connection, so there is no response
        // to judge.
        if (state->finished || !state->reply) {
            state->timer.reset();
            const QString why = state->reply ? state->reply->errorString() : QStringLiteral("request dropped");
            throw rt::CloudException(QStringLiteral("network-error"), why);
        }
        // The flag makes the response limit start once; without it each wake would arm it anew.
        // Coming before the timeout test, this step also lets a request that was sent just as the
        // connect limit ran out go on.
        if (state->sent && !sendingSeen) {
            sendingSeen = true;
            state->arm(_clock, responseLimit, state);
            continue;
        }
        if (state->timedOut) {
            state->timer.reset();
            throw rt::TimeoutException(sendingSeen ? QStringLiteral("the response did not arrive in time")
                                                   : QStringLiteral("the connection was not made in time"));
        }
        WakeAwaiter woken(state);
        co_await woken;
    }
    state->timer.reset();
}

// Gives the next piece of the body, or none at its end. None also stands for a broken transfer, so
// callers must ask interrupted() before they take the body as complete.
QCoro::Task<std::optional<QByteArray>> HttpExchange::nextChunk(std::chrono::milliseconds idleLimit) {
    auto state = _state;
    // The limit starts anew with each call, so it bounds a pause between chunks and not the whole
    // transfer; a slow but steady download is not cut off.
    state->arm(_clock, idleLimit, state);
    while (true) {
        QNetworkReply* reply = state->reply;
        if (!reply) {
            state->interrupted = true;
            break;
        }
        // Bytes are tested before finished, because a reply can end with data still in its buffer.
        // At most 64 KiB are taken at a time and the rest waits for the next call.
        if (reply->bytesAvailable() > 0) {
            state->timer.reset();
            co_return std::optional<QByteArray>(reply->read(64 * 1024));
        }
        if (state->finished) {
            if (transportFailure(reply->error())) state->interrupted = true;
            break;
        }
        if (state->timedOut) {
            state->timer.reset();
            throw rt::TimeoutException(QStringLiteral("the response body stopped arriving"));
        }
        WakeAwaiter woken(state);
        co_await woken;
    }
    state->timer.reset();
    co_return std::optional<QByteArray>();
}

int HttpExchange::status() const {
    return _state->reply ? _state->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

// Keeps repeated headers apart, so that contentLength and openTrustedDownload can turn down a
// contradictory answer instead of picking one value.
QList<QByteArray> HttpExchange::headerValues(const QByteArray& name) const {
    QList<QByteArray> values;
    if (!_state->reply) return values;
    for (const auto& pair : _state->reply->rawHeaderPairs())
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) values.append(pair.second);
    return values;
}

std::optional<qint64> HttpExchange::contentLength() const {
    const QList<QByteArray> values = headerValues("content-length");
    // A repeated, negative or unreadable length counts as unknown, not as an error; the download
    // then runs without a total and cannot notice a shortfall by comparing sizes.
    if (values.size() != 1) return std::nullopt;
    bool ok = false;
    const qint64 length = values.first().trimmed().toLongLong(&ok);
    if (!ok || length < 0) return std::nullopt;
    return length;
}

bool HttpExchange::interrupted() const { return _state->interrupted; }

// ---------------------------------------------------------------- helpers

bool isTrustedInstallerUri(const std::optional<QUrl>& uri, const QStringList& trustedHosts) {
    if (!uri || !uri->isValid()) return false;
    if (uri->scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) return false;
    // The whole host name must match an entry; a subdomain of a listed host does not. The entries
    // are expected in lower case.
    const QString host = uri->host().toLower();
    if (host.isEmpty() || !trustedHosts.contains(host)) return false;
    // Credentials in the address would let "trusted.host@elsewhere"-style links mislead a reader.
    if (!uri->userInfo().isEmpty()) return false;
    // The query is not part of the path: "/get?file=a.exe" is refused, while "/a.EXE?x=1" passes.
    const QString path = uri->path().toLower();
    return path.size() >= 4 && path.endsWith(QLatin1String(".exe"));
}

// PowerShell expects the Base64 form of UTF-16 text with the low byte first, so "A" (0x41) becomes
// the bytes 41 00. Encoding also spares the script any quoting on the command line.
QString powerShellEncodedCommand(const QString& script) {
    QByteArray bytes;
    bytes.reserve(script.size() * 2);
    for (QChar c : script) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    return QString::fromLatin1(rt::base64::encode(bytes, true));
}

QString launcherScript(qint64 appProcessId, const QString& installerPath, const QString& logPath) {
    // Wait-Process fails if the app has already exited; SilentlyContinue lets the script go on to
    // the installer in that case. An error at the start goes to the log, because by then the app
    // is no longer there to show it.
    return QStringLiteral("Wait-Process -Id ") + QString::number(appProcessId) +
           QStringLiteral(" -ErrorAction SilentlyContinue; try { Start-Process -FilePath '") + quoted(installerPath) +
           QStringLiteral("' -ArgumentList '/SP-','/CLOSEAPPLICATIONS','/RESTARTAPPLICATIONS' -WindowStyle Normal "
                          "} catch { Add-Content -LiteralPath '") +
           quoted(logPath) +
           QStringLiteral("' -Value (\"[$(Get-Date -Format o)] \" + $_.Exception.Message) }");
}

// Takes the name from the last part of the path, decoded before it is split, so an encoded slash
// separates too. The pattern admits no slash or backslash, which keeps the file inside the staging
// folder. It is not tied to the start, so a longer name loses what stands before the match; a name
// that does not fit gives the fixed one.
QString installerFileName(const QUrl& address) {
    const QString segment = address.path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
    const QRegularExpression pattern(QStringLiteral("QuorvelPOS-Setup-[A-Za-z0-9.+_-]+\\.exe$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(segment);
    return match.hasMatch() ? match.captured(0) : QStringLiteral("QuorvelPOS-Setup.exe");
}

QString stagingFolderPath(const UpdateIo& io) {
    if (!io.stagingFolder.isEmpty()) return io.stagingFolder;
    return QDir(offline::workspace_store_native::applicationDataFolder()).filePath(QStringLiteral("update-staging"));
}

// ---------------------------------------------------------------- manifest

QCoro::Task<std::optional<rt::Map>> fetchUpdateManifest(UpdateIo io) {
    const QString host = io.settings.updateManifestHost.trimmed();
    if (host.isEmpty() || !io.clock) co_return std::optional<rt::Map>();
    const QUrl address(QStringLiteral("https://") + host + QStringLiteral("/desktop-update.json"));
    if (!address.isValid() || address.host().isEmpty()) co_return std::optional<rt::Map>();
    // Declared outside the try block so that it outlives the exchange, whose reply belongs to it.
    std::unique_ptr<QNetworkAccessManager> ownNetwork;
    if (!io.network) ownNetwork = std::make_unique<QNetworkAccessManager>();
    QNetworkAccessManager& network = io.network ? *io.network : *ownNetwork;
    try {
        HttpExchange exchange(network, address, *io.clock);
        co_await exchange.waitForResponse(kManifestConnectLimit, kManifestResponseLimit);
        // Redirects are not followed here, so a manifest that has moved counts as missing.
        if (exchange.status() != 200) co_return std::optional<rt::Map>();
        QByteArray body;
        while (true) {
            std::optional<QByteArray> chunk = co_await exchange.nextChunk(kManifestResponseLimit);
            if (!chunk) break;
            body.append(*chunk);
            // Tested after each chunk, so an endless body is dropped at most one chunk past the
            // limit; leaving destroys the exchange, which aborts the reply.
            if (body.size() > kMaxManifestBytes) co_return std::optional<rt::Map>();
        }
        if (exchange.interrupted()) co_return std::optional<rt::Map>();
        // The body is decoded in one go at the end because a chunk may stop in the middle of a
        // multi-byte character. The conversion happens on assignment to text, so hasError() has to
        // be asked after it.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(body);
        if (decoder.hasError()) co_return std::optional<rt::Map>();
        const rt::Value value = rt::json::decodeText(text);
        if (const rt::Map* map = value.ifMap()) co_return std::optional<rt::Map>(*map);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the update manifest"), error);
    }
    co_return std::optional<rt::Map>();
}

// ---------------------------------------------------------------- download

QCoro::Task<std::unique_ptr<HttpExchange>> openTrustedDownload(QNetworkAccessManager& network, QUrl address,
                                                                 UpdateIo io) {
    for (int request = 1;; ++request) {
        // Runs again for every redirect target, so a redirect cannot lead to an unlisted host,
        // away from HTTPS or to a path without ".exe". The clock must be set; prepareUpdateInstall
        // checks that before it calls.
        if (!isTrustedInstallerUri(address, io.settings.trustedInstallerHosts)) throw rt::FormatException(kUntrusted);
        auto exchange = std::make_unique<HttpExchange>(network, address, *io.clock);
        co_await exchange->waitForResponse(kDownloadConnectLimit, kDownloadResponseLimit);
        if (!isRedirect(exchange->status())) co_return std::move(exchange);
        const QList<QByteArray> locations = exchange->headerValues("location");
        if (locations.size() > 1) throw UpdateHttpError(QStringLiteral("The redirect has more than one location."));
        // The redirect's body is read to its end and thrown away; one that stalls beyond the limit
        // ends the download with a timeout.
        while (true) {
            std::optional<QByteArray> discarded = co_await exchange->nextChunk(kDownloadResponseLimit);
            if (!discarded) break;
        }
        // A redirect without a location ends here as well, so first() below has a value to return.
        if (locations.isEmpty() || request >= kMaxDownloadRequests)
            throw UpdateHttpError(QStringLiteral("Too many update redirects."));
        // A relative location is completed from the current address: "/b/x.exe" keeps the scheme
        // and host.
        address = address.resolved(QUrl::fromEncoded(locations.first().trimmed()));
    }
}

QCoro::Task<std::optional<QString>> prepareUpdateInstall(UpdateIo io, QString downloadUrl,
                                                         ProgressCallback onProgress) {
    // Strict parsing makes a malformed address invalid, and so refused, where the tolerant mode
    // would try to repair it.
    const QUrl address(downloadUrl.trimmed(), QUrl::StrictMode);
    if (!isTrustedInstallerUri(address, io.settings.trustedInstallerHosts)) co_return std::optional<QString>(kUntrusted);
    if (!io.clock) co_return std::optional<QString>(kGenericFailure);

    std::unique_ptr<QNetworkAccessManager> ownNetwork;
    if (!io.network) ownNetwork = std::make_unique<QNetworkAccessManager>();
    QNetworkAccessManager& network = io.network ? *io.network : *ownNetwork;

    // Once set, this names a file that the cleanup at the end must remove.
    QString partPath;
    try {
        std::unique_ptr<HttpExchange> exchange = co_await openTrustedDownload(network, address, io);
        if (exchange->status() != 200)
            co_return std::optional<QString>(
                QStringLiteral("The update server returned error %1.").arg(exchange->status()));
        const std::optional<qint64> announced = exchange->contentLength();
        // Turned down before anything is written. The received bytes are counted against the same
        // limit later, since the length may be absent or wrong.
        if (announced && *announced > kMaxInstallerBytes) co_return std::optional<QString>(QStringLiteral("The update file is unexpectedly large."));

        // The installer waits where only this user can reach it: a folder that
        // other users can write to would let them swap it before it starts.
        const QString folder = stagingFolderPath(io);
        if (!rt::private_files::makeFolder(folder) ||
            !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            throw rt::StateError(QStringLiteral("cannot create the staging folder"));
        // The name comes from the address first asked for, not from the one a redirect led to.
        const QString installerPath = QDir(folder).filePath(installerFileName(address));
        partPath = installerPath + QStringLiteral(".part");
        removeQuietly(partPath);

        QFile part(partPath);
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw rt::StateError(QStringLiteral("cannot write %1: %2").arg(partPath, part.errorString()));
        qint64 received = 0;
        // A length of 0 is treated as unknown, so the progress stays indeterminate and the size
        // comparison below is skipped.
        const std::optional<qint64> total =
            announced && *announced >= 1 ? announced : std::optional<qint64>{};
        while (true) {
            std::optional<QByteArray> chunk = co_await exchange->nextChunk(kDownloadIdleLimit);
            if (!chunk) break;
            received += chunk->size();
            if (received > kMaxInstallerBytes) throw rt::StateError(QStringLiteral("the update file is too large"));
            // A short write, as on a full disk, must stop the download, or the file would have a
            // gap that the received count does not show.
            if (part.write(*chunk) != chunk->size())
                throw rt::StateError(QStringLiteral("cannot write %1: %2").arg(partPath, part.errorString()));
            if (onProgress) onProgress(received, total);
        }
        // QFile buffers writes, so an error may first appear here; close() returns nothing that
        // could report it.
        if (!part.flush()) throw rt::StateError(QStringLiteral("cannot write %1").arg(partPath));
        part.close();
        // If 100 bytes were announced and the connection broke after 60, the user reads
        // "incomplete" below; the same break without an announced length becomes the network error
        // and the general message.
        const bool shortOfAnnounced = total && received < *total;
        // A broken connection is only an incomplete installer when the length shows it.
        if (exchange->interrupted() && !shortOfAnnounced)
            throw rt::CloudException(QStringLiteral("network-error"), QStringLiteral("the download was interrupted"));
        exchange.reset();

        // A body longer than announced is refused here too, with the same message.
        if (received < kMinInstallerBytes || (total && *total != received)) {
            removeQuietly(partPath);
            co_return std::optional<QString>(QStringLiteral("The downloaded installer is incomplete."));
        }
        {
            // The block closes the file before the steps below rename or delete it, which Windows
            // refuses while it is open.
            QFile check(partPath);
            if (!check.open(QIODevice::ReadOnly)) throw rt::StateError(QStringLiteral("cannot read %1").arg(partPath));
            // Windows executables begin with "MZ", so an error page delivered under an installer's
            // name is caught here.
            if (check.read(2) != QByteArrayLiteral("MZ")) {
                check.close();
                removeQuietly(partPath);
                co_return std::optional<QString>(kNotAnInstaller);
            }
        }
        // The installer goes on only if the verifier returns none; a missing publisher or verifier
        // counts as a refusal. The reason goes to the log, while the caller gets kNotAnInstaller,
        // by which the controller withholds the browser option.
        std::optional<QString> refused;
        if (io.settings.installerPublisherName.trimmed().isEmpty())
            refused = QStringLiteral("no installer publisher is set");
        else if (!io.verifier)
            refused = QStringLiteral("no signature verification is available");
        else
            refused = io.verifier->verify(partPath, io.settings.installerPublisherName);
        if (refused) {
            rt::logDebug(QStringLiteral("Failed to verify the update installer: ") + *refused);
            removeQuietly(partPath);
            co_return std::optional<QString>(kNotAnInstaller);
        }
        // QFile::rename does not overwrite, so an installer from an earlier update has to go
        // first. The checks ran on the ".part" file, so the final name is given only to a file
        // that passed them.
        removeQuietly(installerPath);
        if (!QFile::rename(partPath, installerPath))
            throw rt::StateError(QStringLiteral("cannot move the installer into place"));
        // The ".part" file no longer exists under that name, so the cleanup at the end has nothing
        // to do.
        partPath.clear();

        const QString logPath = QDir(folder).filePath(QStringLiteral("update.log"));
        const qint64 appPid = io.appProcessId > 0 ? io.appProcessId : QCoreApplication::applicationPid();
        const qint64 launched = io.launcher ? io.launcher->startInstallerAfterExit(QDir::toNativeSeparators(installerPath),
                                                                                 QDir::toNativeSeparators(logPath), appPid)
                                            : 0;
        // The verified installer stays in the staging folder in this case; the next download of
        // the same name replaces it.
        if (launched <= 0) co_return std::optional<QString>(QStringLiteral("The installer could not be started."));
        co_return std::optional<QString>();
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("download the update installer"), error);
    }
    // Done after the try block, when leaving it has already closed the file; Windows would not
    // delete it while open.
    if (!partPath.isEmpty()) removeQuietly(partPath);
    co_return std::optional<QString>(kGenericFailure);
}

// The address is checked again here, because this call does not depend on prepareUpdateInstall
// having accepted it. Nothing is awaited; the task form fits the callback that the failure dialog
// expects.
QCoro::Task<bool> openUpdateDownload(UpdateIo io, QString downloadUrl) {
    const QUrl address(downloadUrl.trimmed(), QUrl::StrictMode);
    if (!isTrustedInstallerUri(address, io.settings.trustedInstallerHosts) || !io.launcher) co_return false;
    try {
        co_return io.launcher->openInBrowser(address);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("open the update download"), error);
    }
    co_return false;
}

}  // namespace app_update_service_io

}  // namespace quorvel_app::accounts
