#pragma once

#include "platform/engine/app_entry.h"
#include "platform/engine/binary_messenger.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace engine {

// A native plugin object; the registrar keeps it until its engine shuts down.
class Plugin {
public:
    virtual ~Plugin() = default;
};

// What an engine gives one plugin: its messenger (the host's end of the
// engine's channels), its view, and a home for the plugin object.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, BinaryMessenger& messenger, QWidget* view);
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    const QString& name() const { return _name; }
    BinaryMessenger& messenger() const { return *_messenger; }
    QWidget* view() const { return _view; }
    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    QString _name;
    BinaryMessenger* _messenger;
    QPointer<QWidget> _view;
    std::vector<std::unique_ptr<Plugin>> _plugins;
};

// The widget an engine's app draws into. It tells its engine when it has
// painted, for the next-frame callbacks.
class EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);

signals:
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
};

using AppEntry = std::function<int(const QuorvelEngineContext* context, QuorvelAppInstance* instance)>;

struct EngineOptions {
    // The folder that holds the app library; empty means the "data" folder
    // beside the program.
    QString dataDirectory;
    // The entry arguments handed to the app.
    QStringList arguments;
    QSize viewSize{1280, 720};
    // An app linked into the process instead of the library (tests).
    AppEntry entry;
};

// One engine: the app library's entry, one app instance, its view and its
// channels. Everything runs on the thread that creates it, the GUI thread.
class Engine : public QObject {
    Q_OBJECT
public:
    static QString defaultDataDirectory();
    static QString appLibraryPath(const QString& dataDirectory);

    // Loads the app library from the data folder (or takes the in-process
    // entry) and builds the messenger and the view; the app does not run yet,
    // so plugins can be registered first. Nothing, with `error` filled, when
    // the library or its entry cannot be found.
    static std::unique_ptr<Engine> create(EngineOptions options, QString* error = nullptr);
    ~Engine() override;

    // Calls the app's entry with the entry arguments, once. False (with
    // `error` filled) when the entry refused to start.
    bool run(QString* error = nullptr);
    bool isRunning() const { return _ran && !_shutDown; }

    // The host's end of the channels, for plugins and the host.
    BinaryMessenger& messenger() { return _pipe.hostEnd(); }
    // The app's end, which the entry receives.
    BinaryMessenger& appMessenger() { return _pipe.appEnd(); }
    // The view; nullptr once whoever it was given to has destroyed it.
    EngineView* view() const { return _view; }
    const QStringList& arguments() const { return _options.arguments; }

    // The registrar of a plugin name (the same one for the same name).
    PluginRegistrar& registrarForPlugin(const QString& name);

    // Runs `callback` once, after the view has next been painted.
    void setNextFrameCallback(std::function<void()> callback);
    // Draws a frame: repaints the view when it is shown, else renders it
    // offscreen, as an engine draws before its window appears.
    void forceRedraw();
    // The fonts of the system changed: every widget of the view hears of it
    // (an application-font change), so the app can take the new fonts and lay
    // its text out again; then a frame is drawn.
    void reloadSystemFonts();

    // Ends the app instance, then the plugins, then the channels (calls still
    // waiting for an answer get an empty one), then the view. The destructor
    // does this too.
    void shutDown();
    bool isShutDown() const { return _shutDown; }

private:
    Engine(EngineOptions options, AppEntry entry);
    void framePainted();
    bool eventFilter(QObject* watched, QEvent* event) override;

    EngineOptions _options;
    AppEntry _entry;
    MessengerPipe _pipe;
    QPointer<EngineView> _view;
    std::map<QString, std::unique_ptr<PluginRegistrar>> _registrars;
    std::vector<std::function<void()>> _nextFrameCallbacks;
    QuorvelAppInstance _instance{nullptr, nullptr};
    bool _ran = false;
    bool _shutDown = false;
    bool _redrawScheduled = false;
};

}  // namespace engine
