#pragma once

#include "host/win32_window.h"
#include "platform/engine/engine.h"
#include "platform/multi_window/multi_window_service.h"

#include <QStringList>

#include <memory>

namespace host {

// What the main window's engine runs: the app library of the data folder
// (or an app linked into the process) with the program's arguments.
struct EngineProject {
    QString dataDirectory;  // empty: "data" beside the program
    QStringList arguments;
    engine::AppEntry entry;  // tests
};

// The main window: the engine's view fills it, the native plugins serve its
// engine, and it appears once the engine has drawn its first frame.
class HostWindow final : public Win32Window {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

    engine::Engine* engine() const { return _engine.get(); }
    multi_window::MultiWindowService* windows() const { return _windows.get(); }
    // Why the engine could not start, when it could not.
    const QString& startError() const { return _startError; }

protected:
    bool onCreated() override;
    void onDestroyed() override;

private:
    EngineProject _project;
    std::unique_ptr<multi_window::MultiWindowService> _windows;
    std::unique_ptr<engine::Engine> _engine;
    QString _startError;
};

}  // namespace host
