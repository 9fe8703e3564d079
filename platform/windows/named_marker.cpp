/*
 * Keeps a one-byte shared memory segment attached while a marker object lives, so its existence
 * tells other copies that one is running.
 */
#include "platform/windows/named_marker.h"

#include <QSharedMemory>

namespace windows_services {

NamedMarker::NamedMarker(QString name, std::unique_ptr<QSharedMemory> memory, bool existedBefore)
    : _name(std::move(name)), _memory(std::move(memory)), _existedBefore(existedBefore) {}

NamedMarker::~NamedMarker() {
    if (_memory && _memory->isAttached()) _memory->detach();
}

std::unique_ptr<NamedMarker> NamedMarker::create(const QString& name, QString* error) {
    if (name.trimmed().isEmpty()) {
        if (error) *error = QStringLiteral("The marker needs a name");
        return nullptr;
    }
    auto memory = std::make_unique<QSharedMemory>(name);
    if (memory->create(1)) return std::unique_ptr<NamedMarker>(new NamedMarker(name, std::move(memory), false));
    // Only an existing segment leads to an attach. Whichever call failed last supplies the error
    // text below.
    if (memory->error() == QSharedMemory::AlreadyExists && memory->attach()) {
        return std::unique_ptr<NamedMarker>(new NamedMarker(name, std::move(memory), true));
    }
    if (error) *error = memory->errorString();
    return nullptr;
}

}  // namespace windows_services
