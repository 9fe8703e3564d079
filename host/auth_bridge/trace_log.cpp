#include "host/auth_bridge/trace_log.h"

#include "platform/windows/system_info.h"

#include <QDir>
#include <QFile>

#include <mutex>

namespace auth_bridge {

namespace {

std::mutex& traceMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

QString TraceLogPath() {
    const QString folder = windows_services::tempFolder();
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(kTraceLogFileName);
}

void TraceLog(const QString& message) {
    std::lock_guard lock(traceMutex());
    const QString path = TraceLogPath();
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    const QByteArray line = QByteArray::number(windows_services::tickCount()) + ' ' + message.toUtf8() + '\n';
    file.write(line);
    file.flush();
}

}  // namespace auth_bridge
