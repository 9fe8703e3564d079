#pragma once

#include "app/offline/workspace_store_native.h"
#include "platform/runtime/async.h"
#include "platform/runtime/json.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// What the three durable queues share: the tolerant reader of a queue file,
// the keeping of a damaged queue text before it is overwritten, and the value
// conversions of their files.
namespace queue_decoding {

// The readable entries of a queue text, in order. No text gives an empty list.
// Text that is not a JSON list, or any element that is not an object or that
// `reader` refuses (it throws), makes `onUnreadable(raw)` run once; the
// readable entries are returned all the same.
template <typename T>
QList<T> decodeQueue(const std::optional<QString>& raw, const std::function<T(const rt::Map&)>& reader,
                     const std::function<void(const QString&)>& onUnreadable) {
    QList<T> entries;
    if (!raw) return entries;
    rt::Value root;
    try {
        root = rt::json::decodeText(*raw);
    } catch (const std::exception&) {
        onUnreadable(*raw);
        return entries;
    }
    const rt::List* list = root.ifList();
    if (!list) {
        onUnreadable(*raw);
        return entries;
    }
    bool skipped = false;
    entries.reserve(list->size());
    for (const rt::Value& element : *list) {
        const rt::Map* map = element.ifMap();
        if (!map) {
            skipped = true;
            continue;
        }
        try {
            entries.append(reader(*map));
        } catch (const std::exception&) {
            skipped = true;
        }
    }
    if (skipped) onUnreadable(*raw);
    return entries;
}

// Runs a queue's operations one at a time, in the order they were asked for;
// a failure goes to its own caller only. The same contract as rt::SerialChain,
// whose run() GCC 12 miscompiles: the awaiter temporary `Turn{state}` is
// destroyed twice, which frees the chain's state while it is in use. This one
// awaits named objects only. Replace it by rt::SerialChain once that is fixed.
class SerialChain {
public:
    SerialChain() : _state(std::make_shared<State>()) {}
    SerialChain(const SerialChain&) = delete;
    SerialChain& operator=(const SerialChain&) = delete;

    // `operation` is a callable returning QCoro::Task<R>, called when its turn comes.
    template <typename F>
    auto run(F operation) -> std::invoke_result_t<F> {
        Turn turn{_state};
        co_await turn;
        Release release{_state};
        co_return co_await operation();
    }

    bool isBusy() const { return _state->busy; }

private:
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };
    struct Turn {
        std::shared_ptr<State> state;
        bool await_ready() noexcept {
            if (state->busy) return false;
            state->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { state->waiting.push_back(h); }
        void await_resume() noexcept {}
    };
    struct Release {
        std::shared_ptr<State> state;
        ~Release() {
            if (state->waiting.empty()) {
                state->busy = false;
                return;
            }
            // The turn passes straight to the next waiter, resumed from the
            // event loop so a long queue never nests frames.
            auto next = state->waiting.front();
            state->waiting.pop_front();
            rt::detail::resumeLater(next);
        }
    };
    std::shared_ptr<State> _state;
};

// The main file of a queue as read for decoding. A file that exists but is no
// UTF-8 text reads as none with `unreadableFile` set (it is not a missing
// queue); every other failure of the store reaches the caller.
struct QueueFile {
    std::optional<QString> text;
    bool unreadableFile = false;
};
QCoro::Task<QueueFile> readQueueFile(FileWorkspaceStore& store, QString key);

// The text kept in a queue's lastError for a failure: a cloud error as
// "[plugin/code] message", any other error by its message.
QString errorText(const std::exception& error);
QString errorText(const std::exception_ptr& error);

// The value with every date-time and cloud timestamp, inside maps and lists
// too, turned into ISO-8601 UTC text.
rt::Value withDatesAsText(const rt::Value& value);

// Throws rt::FormatException when the value holds anything but plain JSON
// values (a date-time, a timestamp, bytes, a non-finite number).
void requirePlainJson(const rt::Value& value, const QString& where = {});

// The ISO-8601 text of a stored date, read back as a UTC date-time: none for
// a missing or null value or text that is no date; another kind fails with
// rt::TypeError (through map_reading).
std::optional<rt::DateTime> optionalIsoDate(const rt::Map& map, const QString& key);

// The map at `key`: an empty map when missing or null; another kind fails
// with rt::TypeError.
rt::Map mapOrEmpty(const rt::Map& map, const QString& key);

}  // namespace queue_decoding

// The text of a damaged queue file, kept until the queue is next saved, so
// that the save first writes it once under "<queue key>.unreadable".
class UnreadableQueueBackup {
public:
    // Remembers the text, replacing an earlier one.
    void note(QString raw);
    // Remembers that the main file of the queue cannot even be read as text;
    // its bytes are copied as they are.
    void noteUnreadableFile();
    // Forgets what was noted (the queue is about to be read afresh).
    void clear();
    bool hasPending() const { return _pending.has_value() || _unreadableFile; }

    // When something is noted: forgets it, then writes it under
    // `queueKey` + ".unreadable". A failed write reaches the caller and the
    // text is not kept for another try.
    QCoro::Task<> preserve(FileWorkspaceStore& store, QString queueKey);

    static QString unreadableKey(const QString& queueKey) { return queueKey + QStringLiteral(".unreadable"); }

private:
    std::optional<QString> _pending;
    bool _unreadableFile = false;
};
