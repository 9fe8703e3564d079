#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

namespace host {

// The program's version block.
inline const QString kCompanyName = QStringLiteral("Quorvel Apps");
inline const QString kProductName = QStringLiteral("Quorvel POS");
inline const QString kInternalName = QStringLiteral("QuorvelPOS");
inline const QString kProductVersion = QStringLiteral("1.0.36+36");

// Marks that the program runs, for an installer (it does not stop a second
// copy; SingleInstance over the data folder does).
inline const QString kRunningMarkerName = QStringLiteral("QuorvelPOS.AppRunning");

inline const QString kMainWindowTitle = QStringLiteral("Quorvel POS");
inline const QPoint kMainWindowOrigin{10, 10};
inline const QSize kMainWindowSize{1280, 720};

// Gives the application object the company, product and version names.
void applyProgramInfo();
// "Quorvel POS 1.0.36+36 (Quorvel Apps)"
QString versionText();
// The folder under which the app keeps this user's stores: APPDATA when set,
// else the user's data folder, then "Quorvel Apps/Quorvel POS".
QString dataFolder();
// The text a second start shows when it cannot reach the running copy.
inline const QString kAlreadyRunning = QStringLiteral("Quorvel POS is already running");

}  // namespace host
