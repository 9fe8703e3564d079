#include "host/program_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QGuiApplication>

namespace host {

void applyProgramInfo() {
    QCoreApplication::setOrganizationName(kCompanyName);
    QCoreApplication::setApplicationName(kProductName);
    QCoreApplication::setApplicationVersion(kProductVersion);
    // No display name: under X11 Qt appends it to every window title, and the
    // windows carry their exact titles themselves.
    QGuiApplication::setDesktopFileName(kInternalName);
}

QString versionText() { return QStringLiteral("%1 %2 (%3)").arg(kProductName, kProductVersion, kCompanyName); }

QString dataFolder() {
    QString base = qEnvironmentVariable("APPDATA");
    if (base.trimmed().isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(kCompanyName + u'/' + kProductName);
}

}  // namespace host
