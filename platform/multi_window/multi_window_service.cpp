/*
 * Runs secondary windows with an engine each and relays messages between engines. An engine that
 * is served has a Binding, reached by its window id; a window created here has an OwnedWindow as
 * well. Requests arrive in handleRequest with the id fixed when the engine was bound, while
 * messages on joined channels bypass it and go through forward as raw bytes. A BindingGuard inside
 * the engine removes the binding when the engine ends, so the two maps can differ for a while: a
 * window may be gone from _windows while its engine is still bound.
 */
#include "platform/multi_window/multi_window_service.h"

#include "platform/engine/method_channel.h"

#include <QSet>
#include <QVBoxLayout>

namespace multi_window {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodChannel;
using engine::MethodResult;

// What the service knows of an engine it serves, the main window's included. The messenger is
// borrowed and must stay valid until unbind, which uses the channel names to clear the handlers
// set on it.
struct MultiWindowService::Binding {
    qint64 id = 0;
    QString argument;
    engine::BinaryMessenger* messenger = nullptr;
    QSet<QString> channels;
};

// A window made by createWindow. The widget is held weakly because it can be deleted from outside,
// which windowDestroyed then follows up; the engine is owned here.
struct MultiWindowService::OwnedWindow {
    qint64 id = 0;
    QString argument;
    QPointer<QWidget> window;
    std::unique_ptr<engine::Engine> engine;
};

// Lives in an engine's registrar: when that engine shuts down, the service
// stops serving it.
class MultiWindowService::BindingGuard : public engine::Plugin {
public:
    BindingGuard(MultiWindowService* service, qint64 id) : _service(service), _id(id) {}
    // The main window's engine can outlive the service; the pointer is null by then and there is
    // nothing left to unbind.
    ~BindingGuard() override {
        if (_service) _service->unbind(_id);
    }

private:
    QPointer<MultiWindowService> _service;
    qint64 _id;
};

namespace {

// The keys are the ones the client's readWindow expects.
EncodableValue describe(qint64 id, const QString& argument) {
    return EncodableMap{{EncodableValue("id"), EncodableValue(static_cast<std::int64_t>(id))},
                        {EncodableValue("argument"), EncodableValue(argument)}};
}

}  // namespace

MultiWindowService::MultiWindowService(ServiceOptions options) : _options(std::move(options)) {}

MultiWindowService::~MultiWindowService() {
    // Deleting the windows below fires windowDestroyed, which would erase from _windows in the
    // middle of the loop; the flag makes it return at once.
    _destroying = true;
    // Window engines first: their apps end while their views still exist.
    for (auto& [id, owned] : _windows) owned->engine.reset();
    for (auto& [id, owned] : _windows) delete owned->window.data();
    _windows.clear();
    // Engines the service does not own (the main window's) keep running
    // without it.
    while (!_bindings.empty()) unbind(_bindings.begin()->first);
}

void MultiWindowService::registerWithRegistrar(engine::PluginRegistrar& registrar) {
    // The first engine registered is the main window's: id 0.
    const qint64 id = _mainRegistered ? _nextId++ : 0;
    _mainRegistered = true;
    bind(id, QString(), registrar.messenger());
    registrar.addPlugin(std::make_unique<BindingGuard>(this, id));
}

void MultiWindowService::setWindowCreatedCallback(WindowCreatedCallback callback) {
    _windowCreated = std::move(callback);
}

MultiWindowService::Binding& MultiWindowService::bind(qint64 id, QString argument, engine::BinaryMessenger& messenger) {
    auto binding = std::make_unique<Binding>();
    binding->id = id;
    binding->argument = std::move(argument);
    binding->messenger = &messenger;
    // The handler holds a bare pointer to the service, so unbind must clear it before the service
    // is gone. The captured id tells handleRequest who is asking; the message itself does not
    // carry it.
    MethodChannel(messenger, kServiceChannel).setMethodCallHandler([this, id](const MethodCall& call, MethodResult result) {
        handleRequest(id, call, std::move(result));
    });
    auto& slot = _bindings[id];
    slot = std::move(binding);
    return *slot;
}

// Reached from the guard and from the destructor; whichever comes second finds no binding and
// returns.
void MultiWindowService::unbind(qint64 id) {
    auto it = _bindings.find(id);
    if (it == _bindings.end()) return;
    Binding& binding = *it->second;
    binding.messenger->setMessageHandler(kServiceChannel, nullptr);
    for (const QString& name : std::as_const(binding.channels)) {
        binding.messenger->setMessageHandler(name, nullptr);
        // The id leaves the member list together with its handler, so forward no longer picks this
        // engine as a target.
        _channelMembers[name].removeAll(id);
    }
    // Comes last, as the reference and the name list used above live in the erased entry.
    _bindings.erase(it);
}

std::optional<qint64> MultiWindowService::createWindow(const QString& argument, QString* error) {
    // The id is spent even when creation fails: if window 3 cannot start, the next one is 4. An id
    // thus never comes to mean another window.
    const qint64 id = _nextId++;
    engine::EngineOptions options;
    options.dataDirectory = _options.dataDirectory;
    options.entry = _options.entry;
    options.viewSize = _options.windowSize;
    options.arguments = QStringList{QStringLiteral("multi_window"), QString::number(id), argument};
    std::unique_ptr<engine::Engine> engine = engine::Engine::create(options, error);
    if (!engine) return std::nullopt;

    auto* window = new QWidget(nullptr, Qt::Window);
    window->resize(_options.windowSize);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the view a child of the window, which is not shown until showWindow is
    // called.
    layout->addWidget(engine->view());

    auto& registrar = engine->registrarForPlugin(QString::fromLatin1(kPluginName));
    // Bound before the app runs, so that its first request, such as currentWindow, finds the
    // service. The window enters _windows only after run succeeds; until then windows() leaves it
    // out and showWindow refuses its id.
    bind(id, argument, registrar.messenger());
    registrar.addPlugin(std::make_unique<BindingGuard>(this, id));
    if (!engine->run(error)) {
        // Ending the engine destroys the guard, which undoes the bind above. The engine goes
        // before the window so that its app ends while the view still exists.
        engine.reset();
        delete window;
        return std::nullopt;
    }

    auto owned = std::make_unique<OwnedWindow>();
    owned->id = id;
    owned->argument = argument;
    owned->window = window;
    owned->engine = std::move(engine);
    engine::Engine* created = owned->engine.get();
    _windows[id] = std::move(owned);
    // The id is captured rather than the widget, which is already being torn down when the signal
    // comes. With the service as context, the connection ends with it.
    connect(window, &QObject::destroyed, this, [this, id] { windowDestroyed(id); });

    // The window is already in _windows, so the callback may look it up or show it by id.
    if (_windowCreated) _windowCreated(CreatedWindow{id, argument, window, created});
    return id;
}

void MultiWindowService::windowDestroyed(qint64 id) {
    if (_destroying) return;
    auto it = _windows.find(id);
    if (it == _windows.end()) return;
    // Ownership is taken out first, or erasing the entry would destroy the engine on the spot. The
    // binding stays until the engine is really deleted.
    std::unique_ptr<OwnedWindow> owned = std::move(it->second);
    _windows.erase(it);
    // The window may go while its own engine is busy: end the engine later.
    owned->engine.release()->deleteLater();
}

bool MultiWindowService::showWindow(qint64 id) {
    QWidget* w = window(id);
    if (!w) return false;
    w->show();
    return true;
}

bool MultiWindowService::hideWindow(qint64 id) {
    QWidget* w = window(id);
    if (!w) return false;
    w->hide();
    return true;
}

QList<WindowInfo> MultiWindowService::windows() const {
    QList<WindowInfo> list;
    // The map is sorted by id and ids only grow, which gives the creation order. The main window
    // has no entry and is not listed.
    for (const auto& [id, owned] : _windows) {
        if (owned->window) list.append(WindowInfo{id, owned->argument});
    }
    return list;
}

// Null for an unknown id, for a widget already destroyed and for the main window (0), so show and
// hide report failure for id 0.
QWidget* MultiWindowService::window(qint64 id) const {
    auto it = _windows.find(id);
    return it == _windows.end() ? nullptr : it->second->window.data();
}

engine::Engine* MultiWindowService::engine(qint64 id) const {
    auto it = _windows.find(id);
    return it == _windows.end() ? nullptr : it->second->engine.get();
}

void MultiWindowService::handleRequest(qint64 from, const MethodCall& call, MethodResult result) {
    auto bindingIt = _bindings.find(from);
    if (bindingIt == _bindings.end()) {
        result.error(kUnknownWindow, QStringLiteral("This window is no longer served"));
        return;
    }
    const QString& method = call.method;
    // Null or empty when the arguments are of another type; the branches below test the one they
    // need.
    const QString* text = call.arguments.ifText();
    const std::optional<std::int64_t> number = call.arguments.integer();

    if (method == QLatin1String("currentWindow")) {
        result.success(describe(from, bindingIt->second->argument));
    } else if (method == QLatin1String("windows")) {
        EncodableList list;
        for (const WindowInfo& info : windows()) list.push_back(describe(info.id, info.argument));
        result.success(list);
    } else if (method == QLatin1String("createWindow")) {
        // No argument at all counts as an empty text; a number or a map is refused.
        if (!text && !call.arguments.isNull()) {
            result.error(kBadArguments, QStringLiteral("createWindow takes an argument text"));
            return;
        }
        QString error;
        const std::optional<qint64> id = createWindow(text ? *text : QString(), &error);
        if (id) {
            result.success(EncodableValue(static_cast<std::int64_t>(*id)));
        } else {
            result.error(kCreateFailed, error);
        }
    } else if (method == QLatin1String("show") || method == QLatin1String("hide")) {
        // An argument that is not an integer ends in the same unknown-window error as an id that
        // is not found.
        const bool done = number && (method == QLatin1String("show") ? showWindow(*number) : hideWindow(*number));
        if (done) {
            result.success();
        } else {
            result.error(kUnknownWindow, QStringLiteral("No window with that id"));
        }
    } else if (method == QLatin1String("registerChannel") || method == QLatin1String("unregisterChannel")) {
        if (!text || text->isEmpty()) {
            result.error(kBadArguments, QStringLiteral("%1 takes a channel name").arg(method));
            return;
        }
        if (method == QLatin1String("registerChannel")) {
            registerChannel(from, *text);
        } else {
            unregisterChannel(from, *text);
        }
        // Joining again and leaving a channel never joined both succeed.
        result.success();
    } else if (method == QLatin1String("invokeWindowControl")) {
        const EncodableMap* map = call.arguments.ifMap();
        const EncodableValue* target = map ? map->find(QStringLiteral("id")) : nullptr;
        const EncodableValue* name = map ? map->find(QStringLiteral("method")) : nullptr;
        const EncodableValue* arguments = map ? map->find(QStringLiteral("arguments")) : nullptr;
        if (!target || !target->integer() || !name || !name->ifText()) {
            result.error(kBadArguments, QStringLiteral("invokeWindowControl takes {id, method, arguments}"));
            return;
        }
        // Looked up among the bindings, not the created windows, so the main window (0) can be
        // called too.
        auto targetIt = _bindings.find(*target->integer());
        if (targetIt == _bindings.end()) {
            result.error(kUnknownWindow, QStringLiteral("No window with that id"));
            return;
        }
        // The callback keeps its own copy of the result, since the target may answer after this
        // function has returned. Missing arguments are sent as a null value.
        MethodChannel(*targetIt->second->messenger, kWindowControlChannel)
            .invokeMethod(*name->ifText(), arguments ? *arguments : EncodableValue(),
                          [result](const engine::MethodResponse& response) { result.respond(response); });
    } else {
        result.notImplemented();
    }
}

void MultiWindowService::registerChannel(qint64 from, const QString& name) {
    // Throws if the id is not bound; handleRequest has checked that before calling.
    Binding& binding = *_bindings.at(from);
    binding.channels.insert(name);
    QList<qint64>& members = _channelMembers[name];
    // Joining again moves the engine to the end instead of listing it twice: with members 0, 1, 2,
    // a second join by 1 gives 0, 2, 1, and 1 becomes the preferred target.
    members.removeAll(from);
    members.append(from);
    binding.messenger->setMessageHandler(name, [this, from, name](const QByteArray& message, engine::ReplyHandle reply) {
        forward(from, name, message, std::move(reply));
    });
}

void MultiWindowService::unregisterChannel(qint64 from, const QString& name) {
    Binding& binding = *_bindings.at(from);
    // Without this test, a name this engine never joined would still have its handler cleared,
    // although something else may have set it.
    if (!binding.channels.remove(name)) return;
    _channelMembers[name].removeAll(from);
    binding.messenger->setMessageHandler(name, nullptr);
}

// A call from one engine's app on a joined channel goes, as it is, to the app
// of the engine that joined the channel last among the others; its answer
// goes back the same way.
void MultiWindowService::forward(qint64 from, const QString& name, const QByteArray& message,
                                 engine::ReplyHandle reply) {
    // Read from the end: with members 0, 1, 2, a call from 0 or 1 goes to 2, and a call from 2
    // goes to 1. The list is a copy, so joins and leaves during the send do not disturb the loop.
    const QList<qint64> members = _channelMembers.value(name);
    for (auto it = members.crbegin(); it != members.crend(); ++it) {
        if (*it == from) continue;
        auto target = _bindings.find(*it);
        if (target == _bindings.end()) continue;
        // The bytes are not decoded, so the two apps may use a codec the service does not know.
        target->second->messenger->send(name, message, [reply](const QByteArray& answer) { reply.send(answer); });
        return;
    }
    // At this level the caller waits for bytes, so the failure is encoded as the error envelope a
    // method call would return.
    reply.send(engine::StandardMethodCodec().encodeErrorEnvelope(
        kChannelNotRegistered, QStringLiteral("No other window has joined the channel \"%1\"").arg(name)));
}

}  // namespace multi_window
