#include "host/program_info.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace host {

void ApplyProgramInfo() {
    QCoreApplication::setOrganizationName(kCompanyName);
    QCoreApplication::setApplicationName(kProductName);
    QCoreApplication::setApplicationVersion(kProductVersion);
    QGuiApplication::setApplicationDisplayName(kProductName);
    QGuiApplication::setDesktopFileName(kInternalName);
}

QString VersionText() { return QStringLiteral("%1 %2 (%3)").arg(kProductName, kProductVersion, kCompanyName); }

}  // namespace host
