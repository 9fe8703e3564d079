#include "host/program_info.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace host {

void ApplyProgramInfo() {
    QCoreApplication::setOrganizationName(kCompanyName);
    QCoreApplication::setApplicationName(kProductName);
    QCoreApplication::setApplicationVersion(kProductVersion);
    // No display name: under X11 Qt appends it to every window title, and the
    // windows carry their exact titles themselves.
    QGuiApplication::setDesktopFileName(kInternalName);
}

QString VersionText() { return QStringLiteral("%1 %2 (%3)").arg(kProductName, kProductVersion, kCompanyName); }

}  // namespace host
