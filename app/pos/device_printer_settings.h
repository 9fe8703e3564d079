#pragma once

#include "app/model/enumerations.h"
#include "app/offline/workspace_store_native.h"
#include "platform/runtime/async.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel_app::pos {

// The receipt printer chosen on this computer, per business. A printer name
// belongs to one computer, so it is kept in a local file rather than in the
// business core that every terminal shares; the business's own printer
// fields are only the default of a computer that has chosen none.
class DevicePrinterSettings {
public:
    struct Choice {
        PrinterConnectionType type = PrinterConnectionType::system;
        QString name;  // trimmed
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    static inline const QString kStoreKey = QStringLiteral("device_printer_settings");
    // Typing settles before the file is written.
    static constexpr std::chrono::milliseconds kWriteDelay{800};

    DevicePrinterSettings(offline::FileWorkspaceStore store, rt::Clock& clock);
    ~DevicePrinterSettings();
    DevicePrinterSettings(const DevicePrinterSettings&) = delete;
    DevicePrinterSettings& operator=(const DevicePrinterSettings&) = delete;

    // Reads the file once; an unreadable file counts as no choices.
    QCoro::Task<> load();
    bool isLoaded() const { return _loaded; }

    std::optional<Choice> choiceFor(const QString& businessId) const;
    // Keeps the choice and writes the file after kWriteDelay without a further change.
    void setChoice(const QString& businessId, Choice choice);
    // Writes a pending change now.
    QCoro::Task<> flush();

private:
    QCoro::Task<> write();

    std::shared_ptr<offline::FileWorkspaceStore> _store;
    rt::Clock& _clock;
    QHash<QString, Choice> _choices;
    bool _loaded = false;
    bool _dirty = false;
    rt::Clock::TimerHandle _writeTimer;
    bool _writing = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace quorvel_app::pos
