/*
 * Keeps one printer choice per business in memory and mirrors the whole set as a single JSON text
 * in a file store. load() fills the map, setChoice() changes it at once and starts a timer, and
 * flush() writes it when the timer fires or a caller asks. The object may be destroyed while a
 * read or write is pending, so load() and flush() test a weak copy of _alive after waiting, before
 * they touch members again.
 */
#include "app/pos/device_printer_settings.h"

#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"

namespace quorvel_app::pos {

using offline::FileWorkspaceStore;

DevicePrinterSettings::DevicePrinterSettings(FileWorkspaceStore store, rt::Clock& clock)
    : _store(std::make_shared<FileWorkspaceStore>(std::move(store))), _clock(clock) {}

DevicePrinterSettings::~DevicePrinterSettings() = default;

QCoro::Task<> DevicePrinterSettings::load() {
    std::weak_ptr<int> alive = _alive;
    // An own share of the store, so that it lives until the read has ended even if this object
    // does not.
    std::shared_ptr<FileWorkspaceStore> store = _store;
    std::optional<QString> text;
    try {
        auto read = store->read(kStoreKey);
        text = co_await std::move(read);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the printer choices of this computer"), error);
    }
    if (alive.expired()) co_return;
    // Set after a failed read too: loaded means that the attempt has ended, not that choices were
    // found.
    _loaded = true;
    if (!text) co_return;
    try {
        const rt::Value value = rt::json::decodeText(*text);
        const rt::Map* map = value.ifMap();
        if (!map) co_return;
        for (const auto& [businessId, stored] : *map) {
            const rt::Map* entry = stored.ifMap();
            if (!entry || _choices.contains(businessId)) continue;  // a choice made meanwhile wins
            Choice choice;
            choice.type = enumFromValue<PrinterConnectionType>(entry->value(QStringLiteral("type")));
            const QString* name = entry->value(QStringLiteral("name")).ifText();
            choice.name = name ? name->trimmed() : QString();
            _choices.insert(businessId, choice);
        }
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the printer choices of this computer"), error);
    }
}

std::optional<DevicePrinterSettings::Choice> DevicePrinterSettings::choiceFor(const QString& businessId) const {
    const auto found = _choices.constFind(businessId);
    if (found == _choices.constEnd()) return std::nullopt;
    return *found;
}

void DevicePrinterSettings::setChoice(const QString& businessId, Choice choice) {
    choice.name = choice.name.trimmed();
    // value() gives a default Choice for an unknown business, so contains() is needed as well: a
    // first choice that equals the default must still be stored.
    if (_choices.value(businessId) == choice && _choices.contains(businessId)) return;
    _choices.insert(businessId, choice);
    _dirty = true;
    std::weak_ptr<int> alive = _alive;
    // The new handle takes the place of the earlier one, so the delay starts over: changes at 0
    // and 500 ms lead to one write at 1300 ms.
    _writeTimer = _clock.schedule(kWriteDelay, [this, alive] {
        if (alive.expired()) return;
        rt::startDetached(flush(), QStringLiteral("save the printer choice of this computer"));
    });
}

QCoro::Task<> DevicePrinterSettings::flush() {
    _writeTimer.reset();
    std::weak_ptr<int> alive = _alive;
    // One write at a time; a change made during a write is written after it.
    while (!alive.expired() && _dirty && !_writing) {
        // Cleared before the write, so that a change made while it runs sets it again and the loop
        // goes round once more. A flush() called during a write returns at once and leaves its
        // change to this loop.
        _dirty = false;
        _writing = true;
        auto written = write();
        co_await std::move(written);
        if (alive.expired()) co_return;
        _writing = false;
    }
}

QCoro::Task<> DevicePrinterSettings::write() {
    rt::Map map;
    for (auto it = _choices.constBegin(); it != _choices.constEnd(); ++it) {
        rt::Map entry;
        entry.insert(QStringLiteral("type"), rt::Value(enumName(it->type)));
        entry.insert(QStringLiteral("name"), rt::Value(it->name));
        map.insert(it.key(), rt::Value(std::move(entry)));
    }
    // Encoded before the wait below, so the file gets the choices of one moment whatever changes
    // during the write.
    const QString text = rt::json::encodeText(rt::Value(std::move(map)));
    std::shared_ptr<FileWorkspaceStore> store = _store;
    try {
        auto task = store->write(kStoreKey, text);
        co_await std::move(task);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("save the printer choice of this computer"), error);
    }
}

}  // namespace quorvel_app::pos
