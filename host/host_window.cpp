#include "host/host_window.h"

#include "host/native_plugins.h"
#include "host/transaction_window_hook.h"

#include <QGuiApplication>

namespace host {

HostWindow::HostWindow(EngineProject project) : _project(std::move(project)) {}

HostWindow::~HostWindow() {
    // The engine goes with the window, before the base class runs.
    destroy();
}

bool HostWindow::onCreated() {
    if (!Win32Window::onCreated()) return false;
    const QRect client = getClientArea();

    engine::EngineOptions options;
    options.dataDirectory = _project.dataDirectory;
    options.arguments = _project.arguments;
    options.entry = _project.entry;
    options.viewSize = client.size();
    _engine.reset();
    _engine = engine::Engine::create(options, &_startError);
    if (!_engine || !_engine->view()) return false;

    multi_window::ServiceOptions windowOptions;
    windowOptions.dataDirectory = _project.dataDirectory;
    windowOptions.entry = _project.entry;
    windowOptions.windowSize = client.size();
    _windows = std::make_unique<multi_window::MultiWindowService>(windowOptions);

    registerNativePlugins(*_engine, *_windows);
    _windows->setWindowCreatedCallback(&onTransactionWindowCreated);
    setContent(_engine->view());
    if (!_engine->run(&_startError)) return false;

    // Fonts installed or removed while running reach the app's text.
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, _engine.get(),
                     [engine = _engine.get()] { engine->reloadSystemFonts(); });
    // Shown only once the app has drawn, so the window never appears empty.
    _engine->setNextFrameCallback([this] { show(); });
    _engine->forceRedraw();
    return true;
}

void HostWindow::onDestroyed() {
    // The main window's engine ends first (its app, then its plugins), then
    // the transaction windows with theirs.
    _engine.reset();
    _windows.reset();
    Win32Window::onDestroyed();
}

}  // namespace host
