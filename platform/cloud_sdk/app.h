#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

namespace cloud_sdk {

// The options of a cloud app: which cloud project it talks to.
struct AppOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;  // names the local database file of the project
    QString databaseUrl;
    QString storageBucket;
    QString gaTrackingId;

    friend bool operator==(const AppOptions&, const AppOptions&) = default;
};

// How much the SDK writes to the debug log.
enum class LogLevel { Verbose, Debug, Info, Warning, Error, Assert };

// A named cloud app. Apps live until the process ends; the SDK owns them and
// the pointers it hands out stay valid. Thread-safe.
class App {
public:
    // The name of the SDK's own default app (listed last by getApps()).
    static const QString kDefaultName;

    // Creates the app `name` from `options`; an existing name returns the
    // existing app unchanged (its first options stay). Returns nullptr when
    // the options lack an API key, an app id or a project id, or when the
    // name belongs to a service app.
    static App* create(const AppOptions& options, const QString& name);
    static App* create(const AppOptions& options) { return create(options, kDefaultName); }
    // The same for one of the cloud's own connections (its processing, the
    // administration tool): an app with service rights, which the project's
    // access rules do not bind. Only the program's own code makes one; it is
    // never listed, looked up by name or handed to a terminal's bridges.
    // Returns nullptr when the name belongs to an ordinary app.
    static App* createService(const AppOptions& options, const QString& name);
    // The ordinary app of that name, or nullptr.
    static App* getInstance(const QString& name);
    static App* getInstance() { return getInstance(kDefaultName); }
    // Every ordinary app: named apps in name order, the default app last.
    static std::vector<App*> getApps();

    // Records a library that uses the SDK ("name/version" entries, in order,
    // a name registered again replaces its version).
    static void registerLibrary(const QString& name, const QString& version);
    static QStringList registeredLibraries();

    static void setLogLevel(LogLevel level);
    static LogLevel logLevel();

    const QString& name() const { return _name; }
    const AppOptions& options() const { return _options; }
    bool hasServiceRights() const { return _service; }

    // The signed-in user's ID token, as the authentication keeps it: the
    // current one, refreshed first when it is about to expire; empty when the
    // user has none.
    using IdTokenSource = std::function<QString()>;

    // The user signed in to this app's authentication (empty: nobody) and the
    // source of its ID token; the authentication keeps both current. Every
    // request of the app's database carries the token: the cloud reads the
    // user from it, refuses a request whose token has expired, and records
    // that user as the creator of the documents the request creates.
    struct SignedInUser {
        QString uid;
        IdTokenSource idToken;
    };
    SignedInUser signedInUser() const;
    void setSignedInUser(const QString& uid, IdTokenSource idToken);

    App(const App&) = delete;
    App& operator=(const App&) = delete;

private:
    App(QString name, AppOptions options, bool service)
        : _name(std::move(name)), _options(std::move(options)), _service(service) {}
    friend struct AppRegistry;

    QString _name;
    AppOptions _options;
    const bool _service;
    mutable std::mutex _userMutex;
    QString _signedInUid;
    IdTokenSource _idToken;
};

}  // namespace cloud_sdk
