#pragma once

#include "app/ui_kit/app_palette.h"
#include "app/shell/splash_screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace quorvel_app {

class QuorvelApp;
class SplashScreen;
class MyApp;

// What the app root takes from its window: whether it hosts a transaction
// window, the snapshots that window receives, and the builders of its page.
struct AppRootContext {
    bool runsTransactionWindow = false;
    // The latest snapshot text of the transaction window (the one of its
    // window arguments until the main window sends another).
    std::function<std::optional<QString>()> latestSnapshotJson;
    // Subscribes to the snapshot texts the transaction window receives;
    // dropping the returned handle ends the subscription.
    std::function<std::shared_ptr<void>(std::function<void(const std::optional<QString>&)>)> subscribeToSnapshots;
    // The page of the main window (the home page) and of a transaction window;
    // without one the root shows a plain frame.
    std::function<QWidget*(QuorvelApp& app)> buildHomePage;
    std::function<QWidget*(QuorvelApp& app)> buildTransactionPage;
    // What the main window's root needs before it is built (the theme's
    // typefaces): the start-up screen runs it once, as soon as the splash
    // is drawn, while the cloud is still starting.
    std::function<void()> prepareRoot;
};

// The app root of one window. It owns the window's light or dark appearance:
// every start begins light, the home page switches it through
// _setLightTheme, and a transaction window follows the snapshots it
// receives. A change of appearance re-applies the theme to everything built
// (nothing is recreated) and emits themeChanged.
class QuorvelApp : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle;

    QuorvelApp(bool cloudReady, AppRootContext context, QWidget* parent = nullptr);
    ~QuorvelApp() override;

    bool cloudReady() const { return _cloudReady; }
    bool useLightTheme() const { return _useLightTheme; }
    bool runsTransactionWindow() const { return _context.runsTransactionWindow; }
    const AppPalette& palette() const { return _palette; }
    QWidget* home() const { return _home; }
    // How often the appearance has been applied (once per build).
    int buildCount() const { return _buildCount; }

    // true = light. Applies the appearance only when it differs.
    void setLightTheme(bool light);
    // Takes the "useLightTheme" flag of a transaction-window snapshot; texts
    // that do not decode, values that are not objects and flags that are not
    // booleans change nothing.
    void applyPopupThemeSnapshot(const std::optional<QString>& snapshot);

signals:
    void themeChanged(bool useLightTheme);

protected:
    // Fonts installed or removed while running: the theme's typefaces are
    // loaded again when they were missing and every text is laid out anew.
    bool event(QEvent* event) override;

private:
    void build();

    bool _cloudReady;
    AppRootContext _context;
    bool _useLightTheme = true;
    bool _built = false;
    int _buildCount = 0;
    AppPalette _palette;
    QPointer<QWidget> _home;
    std::shared_ptr<void> _snapshotSubscription;
};

// Carries cloudReady to the app root.
class MyApp : public QWidget {
    Q_OBJECT
public:
    MyApp(bool cloudReady, AppRootContext context, QWidget* parent = nullptr);

    bool cloudReady() const;
    QuorvelApp* root() const { return _root; }

private:
    QuorvelApp* _root;
};

// How the cloud is started: true when a cloud app runs afterwards. It never
// fails; the start-up's time limit lives with it.
using CloudStart = std::function<QCoro::Task<bool>()>;

// The main window's start-up screen: the splash while the cloud starts, then
// the app root with the result.
class StartupApp : public QWidget {
    Q_OBJECT
public:
    StartupApp(CloudStart startCloud, AppRootContext context, QWidget* parent = nullptr);

    // None until the cloud start has answered.
    std::optional<bool> cloudResult() const { return _cloudReady; }
    SplashScreen* splash() const { return _splash; }
    MyApp* app() const { return _app; }

signals:
    void cloudStartFinished(bool cloudReady);

protected:
    bool event(QEvent* event) override;

private:
    static QEvent::Type prepareRootEvent();
    QCoro::Task<> _initializeFirebase();
    void build();
    void prepareRoot();

    CloudStart _startCloud;
    AppRootContext _context;
    std::optional<bool> _cloudReady;
    bool _rootPrepared = false;
    QStackedLayout* _stack;
    QPointer<SplashScreen> _splash;
    QPointer<MyApp> _app;
};

}  // namespace quorvel_app
