#include "platform/engine/engine.h"

#include "platform/runtime/logger.h"
#include "platform/runtime/work_pool.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

namespace engine {

// ---- PluginRegistrar ----

PluginRegistrar::PluginRegistrar(QString name, BinaryMessenger& messenger, QWidget* view)
    : _name(std::move(name)), _messenger(&messenger), _view(view) {}

PluginRegistrar::~PluginRegistrar() {
    // Later plugins may rely on earlier ones: release in reverse order.
    while (!_plugins.empty()) _plugins.pop_back();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
    if (plugin) _plugins.push_back(std::move(plugin));
}

// ---- EngineView ----

EngineView::EngineView(QWidget* parent) : QWidget(parent) {}

void EngineView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    emit painted();
}

// ---- Engine ----

QString Engine::defaultDataDirectory() { return QCoreApplication::applicationDirPath() + QStringLiteral("/data"); }

QString Engine::appLibraryPath(const QString& dataDirectory) {
    return QDir(dataDirectory).filePath(QStringLiteral("libapp.so"));
}

std::unique_ptr<Engine> Engine::create(EngineOptions options, QString* error) {
    AppEntry entry = options.entry;
    if (!entry) {
        const QString directory =
            options.dataDirectory.isEmpty() ? defaultDataDirectory() : options.dataDirectory;
        const QString path = appLibraryPath(directory);
        if (!QFileInfo::exists(path)) {
            if (error) *error = QStringLiteral("The app library %1 does not exist").arg(path);
            return nullptr;
        }
        // Loaded once per process and never unloaded: every engine shares the
        // code, and calls posted by an app may outlive its engine.
        QLibrary library(path);
        if (!library.load()) {
            if (error) *error = library.errorString();
            return nullptr;
        }
        auto main = reinterpret_cast<QuorvelAppMain>(library.resolve(QUORVEL_APP_MAIN_SYMBOL));
        if (!main) {
            if (error) *error = QStringLiteral("The app library %1 has no entry %2").arg(path, QStringLiteral(QUORVEL_APP_MAIN_SYMBOL));
            return nullptr;
        }
        entry = main;
    }
    return std::unique_ptr<Engine>(new Engine(std::move(options), std::move(entry)));
}

Engine::Engine(EngineOptions options, AppEntry entry) : _options(std::move(options)), _entry(std::move(entry)) {
    _view = new EngineView();
    _view->resize(_options.viewSize);
    connect(_view, &EngineView::painted, this, &Engine::framePainted);
    // The app fills the view later (its start is asynchronous): a frame is
    // drawn again once something arrives in it.
    _view->installEventFilter(this);
}

bool Engine::eventFilter(QObject* watched, QEvent* event) {
    // The filter watches the view alone. `watched` is not compared with _view:
    // while the view is being destroyed it is no longer an EngineView, and
    // reading the QPointer as one would be undefined.
    // A widget of the app, not a layout or another helper object, can make a frame.
    if (event->type() == QEvent::ChildAdded && !_nextFrameCallbacks.empty() &&
        static_cast<QChildEvent*>(event)->child()->isWidgetType())
        forceRedraw();
    return QObject::eventFilter(watched, event);
}

Engine::~Engine() { shutDown(); }

bool Engine::run(QString* error) {
    if (_ran || _shutDown) {
        if (error) *error = QStringLiteral("The engine has already run");
        return false;
    }
    _ran = true;
    std::vector<QByteArray> utf8;
    utf8.reserve(static_cast<std::size_t>(_options.arguments.size()));
    for (const QString& argument : _options.arguments) utf8.push_back(argument.toUtf8());
    std::vector<const char*> pointers;
    for (const QByteArray& argument : utf8) pointers.push_back(argument.constData());

    QuorvelEngineContext context{};
    context.abiVersion = QUORVEL_ENGINE_ABI_VERSION;
    context.argumentCount = static_cast<int32_t>(pointers.size());
    context.arguments = pointers.data();
    context.messenger = &_pipe.appEnd();
    context.view = _view.data();
    context.workPool = &rt::workPool();

    QuorvelAppInstance instance{nullptr, nullptr};
    int status = -1;
    try {
        status = _entry(&context, &instance);
    } catch (const std::exception& failure) {
        if (error) *error = QString::fromUtf8(failure.what());
        return false;
    } catch (...) {
        if (error) *error = QStringLiteral("The app failed while starting");
        return false;
    }
    if (status != 0) {
        if (error) *error = QStringLiteral("The app did not start (status %1)").arg(status);
        return false;
    }
    _instance = instance;
    return true;
}

PluginRegistrar& Engine::registrarForPlugin(const QString& name) {
    auto& registrar = _registrars[name];
    if (!registrar) registrar = std::make_unique<PluginRegistrar>(name, _pipe.hostEnd(), _view.data());
    return *registrar;
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    if (callback) _nextFrameCallbacks.push_back(std::move(callback));
}

void Engine::forceRedraw() {
    if (!_view || _shutDown) return;
    if (_view->isVisible()) {
        _view->update();
        return;
    }
    if (_redrawScheduled) return;
    _redrawScheduled = true;
    // After the current turn of the event loop, so the app has filled the view.
    // The hidden view paints itself alone, into one pixel: that is the frame
    // the callbacks wait for, and its widgets are drawn once, on screen, when
    // the window shows (drawing the whole frame here as well would double the
    // work before the first frame).
    QTimer::singleShot(0, this, [this] {
        _redrawScheduled = false;
        if (!_view || _shutDown) return;
        QImage frame(QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        _view->render(&frame, QPoint(), QRegion(0, 0, 1, 1), QWidget::DrawWindowBackground);
    });
}

void Engine::reloadSystemFonts() {
    if (!_view || _shutDown) return;
    QList<QPointer<QWidget>> widgets{_view.data()};
    for (QWidget* child : _view->findChildren<QWidget*>()) widgets.append(child);
    for (const QPointer<QWidget>& widget : widgets) {
        if (!widget) continue;  // one that an earlier handler removed
        QEvent changed(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(widget, &changed);
    }
    forceRedraw();
}

void Engine::framePainted() {
    if (_nextFrameCallbacks.empty()) return;
    // An empty view is no frame of the app: the window would show blank.
    if (!_view || _view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) return;
    // Out of the paint event: a callback may show or resize windows. Then
    // once more behind whatever the app sent meanwhile: showing and painting
    // the window takes tens of milliseconds, and a request the app made on
    // the way to its first frame (the cloud start) should not wait for that.
    QTimer::singleShot(0, this, [this, callbacks = std::exchange(_nextFrameCallbacks, {})]() mutable {
        QTimer::singleShot(0, this, [callbacks = std::move(callbacks)] {
            for (const auto& callback : callbacks) callback();
        });
    });
}

void Engine::shutDown() {
    if (_shutDown) return;
    _shutDown = true;
    _nextFrameCallbacks.clear();
    if (_instance.shutdown) {
        try {
            _instance.shutdown(_instance.state);
        } catch (...) {
            rt::logFailure(QStringLiteral("shut the app down"), std::current_exception());
        }
        _instance = {nullptr, nullptr};
    }
    _pipe.clearAppHandlers();
    _registrars.clear();
    _pipe.shutDown();
    delete _view.data();
}

}  // namespace engine
