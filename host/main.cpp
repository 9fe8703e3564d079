// QuorvelPOS: the program. It marks that it runs, opens the main window whose
// engine runs the app library of the "data" folder beside it, serves the
// app's native plugins and runs the event loop until the main window closes.

#include "host/cloud_processing_runner.h"
#include "host/command_line.h"
#include "host/host_window.h"
#include "host/program_info.h"
#include "host/firestore_bridge/firestore_instances.h"
#include "platform/runtime/work_pool.h"
#include "platform/windows/named_marker.h"
#include "platform/windows/single_instance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>

#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    // Before the application object: it needs a display, and it takes Qt's
    // own options out of argv, which belong to the app here.
    const QStringList arguments = host::commandLineArgumentsUtf8(argc, argv);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        std::printf("%s\n", qPrintable(host::versionText()));
        return 0;
    }

    QApplication application(argc, argv);
    // The program's long work runs here; all of it ends before the
    // application object, after everything else main owns.
    rt::WorkPool workPool;
    // Reading the system's fonts (fontconfig) takes some ten milliseconds that
    // the first frame waits for: a worker does it while this thread loads the
    // app library. The font database guards itself; the worker ends before
    // the application object.
    const std::jthread fontWarmUp([] { QFontDatabase::families(); });
    host::applyProgramInfo();
    // Transaction windows never keep the program alive: it ends with the main window.
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy per data folder, before any store is opened.
    QString error;
    windows_services::SingleInstance instance(host::dataFolder());
    switch (instance.start(&error)) {
    case windows_services::SingleInstance::Start::first:
        break;
    case windows_services::SingleInstance::Start::activatedOther:
        return 0;
    case windows_services::SingleInstance::Start::otherRunning:
        std::fprintf(stderr, "QuorvelPOS: %s\n", qPrintable(host::kAlreadyRunning));
        QMessageBox::information(nullptr, host::kProductName, host::kAlreadyRunning);
        return 0;
    case windows_services::SingleInstance::Start::failed:
        std::fprintf(stderr, "QuorvelPOS: %s\n", qPrintable(error));
        QMessageBox::critical(nullptr, host::kProductName, error);
        return 1;
    }

    // The installer's marker; one that cannot be made (another OS user holds
    // it) keeps nobody from working.
    const std::unique_ptr<windows_services::NamedMarker> marker =
        windows_services::NamedMarker::create(host::kRunningMarkerName, &error);
    if (!marker)
        std::fprintf(stderr, "QuorvelPOS: cannot create the marker %s: %s\n", qPrintable(host::kRunningMarkerName),
                     qPrintable(error));

    // Whenever the app opens the embedded cloud, its processing runs beside it.
    host::CloudProcessingRunner processing;
    firestore_bridge::FirestoreInstances::shared().setOnCreated(
        [&processing](const std::shared_ptr<cloud_sdk::Firestore>& db) { processing.ensureRunning(db); });

    host::EngineProject project;
    project.arguments = arguments;
    host::HostWindow window(project);
    if (!window.create(host::kMainWindowTitle, host::kMainWindowOrigin, host::kMainWindowSize)) {
        std::fprintf(stderr, "QuorvelPOS: the main window could not start: %s\n", qPrintable(window.startError()));
        return 1;
    }
    window.setQuitOnClose(true);
    QObject::connect(&instance, &windows_services::SingleInstance::activationRequested, &application, [&window] {
        if (QWidget* main = window.window()) {
            main->showNormal();
            main->raise();
            main->activateWindow();
        }
    });
    application.exec();
    firestore_bridge::FirestoreInstances::shared().setOnCreated({});
    processing.stopAll();
    return 0;
}
