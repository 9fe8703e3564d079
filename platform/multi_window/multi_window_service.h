#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"
#include "platform/multi_window/window_info.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace multi_window {

// A window the service has just created, handed to the window-created callback.
struct CreatedWindow {
    qint64 id = 0;
    QString argument;
    QWidget* window = nullptr;  // the top-level native window
    engine::Engine* engine = nullptr;
};
using WindowCreatedCallback = std::function<void(const CreatedWindow& created)>;

struct ServiceOptions {
    // Where the window engines load the app library from; empty means the
    // "data" folder beside the program.
    QString dataDirectory;
    // An app linked into the process instead of the library (tests).
    engine::AppEntry entry;
    QSize windowSize{1280, 720};
};

// Secondary native windows, each with its own engine running the app, and
// named two-way channels between the engines of the app.
//
// The host creates one service and registers it with the main window's
// engine (that engine's window is id 0, without argument); every window the
// service creates gets the service in its engine as well. An engine reaches
// it over the channel "quorvel/multi_window" (see MultiWindowClient). The
// service and its windows live on the GUI thread.
class MultiWindowService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "MultiWindowPlugin";

    explicit MultiWindowService(ServiceOptions options = {});
    ~MultiWindowService() override;

    // The registration entry: serves the engine of `registrar`.
    void registerWithRegistrar(engine::PluginRegistrar& registrar);

    // Called with every window the service creates, after its app has started
    // and before the creator hears back.
    void setWindowCreatedCallback(WindowCreatedCallback callback);

    // Creates a window, hidden, whose engine runs the app with the entry
    // arguments "multi_window", the id and `argument`. Nothing (with `error`
    // filled) when the engine cannot start.
    std::optional<qint64> createWindow(const QString& argument, QString* error = nullptr);
    bool showWindow(qint64 id);
    bool hideWindow(qint64 id);
    // The created windows, in creation order.
    QList<WindowInfo> windows() const;
    QWidget* window(qint64 id) const;
    engine::Engine* engine(qint64 id) const;

private:
    struct Binding;
    struct OwnedWindow;
    class BindingGuard;

    Binding& bind(qint64 id, QString argument, engine::BinaryMessenger& messenger);
    void unbind(qint64 id);
    void handleRequest(qint64 from, const engine::MethodCall& call, engine::MethodResult result);
    void registerChannel(qint64 from, const QString& name);
    void unregisterChannel(qint64 from, const QString& name);
    void forward(qint64 from, const QString& name, const QByteArray& message, engine::ReplyHandle reply);
    void windowDestroyed(qint64 id);

    ServiceOptions _options;
    WindowCreatedCallback _windowCreated;
    std::map<qint64, std::unique_ptr<Binding>> _bindings;
    std::map<qint64, std::unique_ptr<OwnedWindow>> _windows;
    // Per channel name, the engines that joined it, in joining order.
    QHash<QString, QList<qint64>> _channelMembers;
    qint64 _nextId = 1;
    bool _mainRegistered = false;
    bool _destroying = false;
};

}  // namespace multi_window
