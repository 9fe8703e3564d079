#pragma once

#include <QString>

#include <memory>

class QSharedMemory;

namespace windows_services {

// A named marker that says "the program runs" for as long as it is open.
// It is not a single-instance lock: a second copy opens the same marker and
// carries on. Closed when destroyed.
class NamedMarker {
public:
    // Creates the marker, or opens it when another copy already has;
    // nothing (with `error` filled) when neither works.
    static std::unique_ptr<NamedMarker> create(const QString& name, QString* error = nullptr);
    ~NamedMarker();

    const QString& name() const { return _name; }
    // Whether another copy had created it first.
    bool existedBefore() const { return _existedBefore; }

private:
    NamedMarker(QString name, std::unique_ptr<QSharedMemory> memory, bool existedBefore);
    QString _name;
    std::unique_ptr<QSharedMemory> _memory;
    bool _existedBefore;
};

}  // namespace windows_services
