// QuorvelPOS: the program. It marks that it runs, opens the main window whose
// engine runs the app library of the "data" folder beside it, serves the
// app's native plugins and runs the event loop until the main window closes.

#include "host/cloud_processing_runner.h"
#include "host/command_line.h"
#include "host/host_window.h"
#include "host/program_info.h"
#include "host/firestore_bridge/firestore_instances.h"
#include "platform/windows/named_marker.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Before the application object: it needs a display, and it takes Qt's
    // own options out of argv, which belong to the app here.
    const QStringList arguments = host::CommandLineArgumentsUtf8(argc, argv);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        std::printf("%s\n", qPrintable(host::VersionText()));
        return 0;
    }

    QApplication application(argc, argv);
    host::ApplyProgramInfo();
    // Transaction windows never keep the program alive: it ends with the main window.
    QApplication::setQuitOnLastWindowClosed(false);

    QString error;
    const std::unique_ptr<windows_services::NamedMarker> marker =
        windows_services::NamedMarker::create(host::kRunningMarkerName, &error);
    if (!marker) {
        std::fprintf(stderr, "QuorvelPOS: cannot create the marker %s: %s\n", qPrintable(host::kRunningMarkerName),
                     qPrintable(error));
        return 1;
    }

    // Whenever the app opens the embedded cloud, its processing runs beside it.
    host::CloudProcessingRunner processing;
    firestore_bridge::FirestoreInstances::shared().setOnCreated(
        [&processing](const std::shared_ptr<cloud_sdk::Firestore>& db) { processing.ensureRunning(db); });

    host::EngineProject project;
    project.arguments = arguments;
    host::HostWindow window(project);
    if (!window.Create(host::kMainWindowTitle, host::kMainWindowOrigin, host::kMainWindowSize)) {
        std::fprintf(stderr, "QuorvelPOS: the main window could not start: %s\n", qPrintable(window.startError()));
        return 1;
    }
    window.SetQuitOnClose(true);
    application.exec();
    firestore_bridge::FirestoreInstances::shared().setOnCreated({});
    processing.stopAll();
    return 0;
}
