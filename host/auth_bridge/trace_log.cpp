#include "host/auth_bridge/trace_log.h"

#include "platform/runtime/private_files.h"
#include "platform/windows/system_info.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace auth_bridge {

namespace {

std::mutex& traceMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

QString traceLogPath() {
    // The user's own data folder, never the shared temporary one, where another
    // local user could plant a link under the fixed name and read the steps.
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return {};
    return QDir(base).filePath(QStringLiteral("Quorvel Apps/Quorvel POS/logs/") + kTraceLogFileName);
}

void traceLog(const QString& message) {
    std::lock_guard lock(traceMutex());
    const QString path = traceLogPath();
    if (path.isEmpty() || !rt::private_files::makeFolder(QFileInfo(path).absolutePath())) return;
    const std::unique_ptr<QFile> file = rt::private_files::openForAppend(path);
    if (!file) return;
    file->write(QByteArray::number(windows_services::tickCount()) + ' ' + message.toUtf8() + '\n');
}

}  // namespace auth_bridge
