/*
 * Runs a cloud transaction whose writes come from the app. Listening starts the SDK transaction;
 * each attempt then registers itself, sends an event and blocks its SDK thread until a stored
 * result, a cancel or the time-out releases it. Attempt numbers tie a result to the attempt that
 * was running when it was stored, so one left from an earlier attempt does not release a retry.
 * Both sides meet under _waitMutex, and the stored writes are applied in the order the app listed
 * them.
 */
#include "host/firestore_bridge/firestore_transactions.h"

#include "host/firestore_bridge/firestore_conversions.h"
#include "platform/cloud_wire/firestore_channels.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>

namespace firestore_bridge {

using cloud_sdk::ErrorCode;
using cloud_wire::InternalTransactionCommand;
using cloud_wire::InternalTransactionResult;
using cloud_wire::InternalTransactionType;
using engine::EncodableMap;
using engine::EncodableValue;

// ---- RunningTransactions ----

void RunningTransactions::enter(const QString& id, cloud_sdk::Transaction transaction) {
    std::lock_guard lock(_mutex);
    // A retry under the same id replaces the entry; a plain insert would keep the old transaction.
    _transactions.insert_or_assign(id, std::move(transaction));
}

void RunningTransactions::leave(const QString& id) {
    std::lock_guard lock(_mutex);
    _transactions.erase(id);
}

std::optional<cloud_sdk::Transaction> RunningTransactions::find(const QString& id) const {
    std::lock_guard lock(_mutex);
    auto it = _transactions.find(id);
    if (it == _transactions.end()) return std::nullopt;
    // Returned as a copy, so the caller holds no reference into the map once the lock is released
    // and the entry may be erased.
    return it->second;
}

// ---- TransactionStreamHandler ----

TransactionStreamHandler::TransactionStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner,
                                                   std::shared_ptr<cloud_sdk::Firestore> firestore,
                                                   std::int64_t timeoutMilliseconds, std::int64_t maxAttempts,
                                                   QString transactionId, std::shared_ptr<RunningTransactions> running)
    : FirestoreStreamHandler(std::move(runner)),
      _firestore(std::move(firestore)),
      _timeout(timeoutMilliseconds),
      _maxAttempts(maxAttempts),
      _transactionId(std::move(transactionId)),
      _running(std::move(running)) {}

std::optional<engine::MethodError> TransactionStreamHandler::onListen(const EncodableValue&,
                                                                      std::unique_ptr<engine::EventSink> events) {
    const std::shared_ptr<EventSinkState> state = startStream(std::move(events));
    {
        std::lock_guard lock(_waitMutex);
        // A cancel left from an earlier listen would otherwise end the first wait of this one.
        _cancelled = false;
    }
    cloud_sdk::TransactionOptions options;
    // Clamped before narrowing: 5,000,000,000 becomes 2,147,483,647 instead of wrapping to an
    // unrelated number.
    options.maxAttempts = static_cast<int>(
        std::clamp<std::int64_t>(_maxAttempts, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    // The captured shared pointer keeps this handler alive for as long as the SDK holds the
    // function, so the handler must itself be owned by a shared_ptr.
    const cloud_sdk::Future<void> outcome = _firestore->runTransaction(
        options, [self = shared_from_this(), state](cloud_sdk::Transaction& transaction, QString& message) {
            return self->runTransactionFunction(state, transaction, message);
        });
    outcome.onCompletion([state](const cloud_sdk::Future<void>& finished) {
        if (finished.errorCode() != ErrorCode::Ok) {
            sendError(state, cloud_wire::kTransactionError, finished.errorMessage(), EncodableValue(), false);
        } else {
            sendEvent(state, EncodableMap{{EncodableValue("complete"), EncodableValue(true)}});
        }
        // Posted after the outcome, which would be dropped if the stream ended first. When an
        // attempt has timed out, its error has already ended the stream, and the outcome and this
        // end have no effect.
        endStream(state);
    });
    return std::nullopt;
}

std::optional<engine::MethodError> TransactionStreamHandler::onCancel(const EncodableValue&) {
    std::lock_guard lock(_waitMutex);
    // Set under the mutex, so an attempt that has just checked the flag and is about to sleep
    // cannot miss the wake-up.
    _cancelled = true;
    _wake.notify_all();
    endStream(_state);
    return std::nullopt;
}

void TransactionStreamHandler::shutDown() {
    {
        // Releases an attempt that would otherwise hold its SDK thread until the time-out. The
        // lock is given up before the base class runs.
        std::lock_guard lock(_waitMutex);
        _cancelled = true;
        _wake.notify_all();
    }
    FirestoreStreamHandler::shutDown();
}

void TransactionStreamHandler::storeResult(InternalTransactionResult resultType,
                                           std::vector<InternalTransactionCommand> commands) {
    {
        // The result is in place before the attempt number announces it. This lock is also
        // released before _waitMutex is taken: the waiting attempt takes the two in the opposite
        // order, and holding both here could deadlock.
        std::lock_guard lock(_resultMutex);
        _resultType = resultType;
        _commands = std::move(commands);
    }
    std::lock_guard lock(_waitMutex);
    _storedAttempt = _attempt;
    _wake.notify_all();
}

ErrorCode TransactionStreamHandler::runTransactionFunction(const std::shared_ptr<EventSinkState>& state,
                                                           cloud_sdk::Transaction& transaction, QString& errorMessage) {
    _running->enter(_transactionId, transaction);
    // Removes the entry on each way out of the function, exceptions included.
    struct Leave {
        RunningTransactions& running;
        const QString& id;
        ~Leave() { running.leave(id); }
    } leave{*_running, _transactionId};

    std::uint64_t attempt;
    {
        std::lock_guard lock(_waitMutex);
        // Numbered before the event goes out, so even an immediate answer is stored under this
        // attempt. The first attempt gets 1 while _storedAttempt is still 0, so its wait starts
        // unanswered.
        attempt = ++_attempt;
    }
    const QString appName = _firestore->app() ? _firestore->app()->name() : QString();
    sendEvent(state, EncodableMap{{EncodableValue("appName"), EncodableValue(appName)}});

    std::unique_lock wait(_waitMutex);
    bool answered = false;
    // A time-out of zero or less skips the wait and takes the time-out path at once. Otherwise the
    // condition is checked before sleeping, so an answer stored since the event was sent is not
    // lost. The bound of 2^40 milliseconds is about 34 years.
    if (_timeout > 0) {
        // Bounded so that the deadline cannot overflow the clock.
        const auto timeout = std::chrono::milliseconds(std::min<std::int64_t>(_timeout, std::int64_t{1} << 40));
        answered = _wake.wait_until(wait, std::chrono::steady_clock::now() + timeout,
                                    [&] { return _storedAttempt == attempt || _cancelled; });
    }
    if (!answered) {
        // Ends the stream together with the error, so the SDK's own report of the failed
        // transaction does not reach the app as a second error.
        sendError(state, cloud_wire::kTransactionTimeout, QStringLiteral("Transaction timed out."), EncodableValue(), true);
        return ErrorCode::DeadlineExceeded;
    }
    if (_storedAttempt != attempt) {
        // Cancelled before the app answered this attempt: what it stored for
        // an earlier attempt was built on reads this attempt may not share.
        errorMessage = QStringLiteral("The transaction was cancelled.");
        return ErrorCode::Cancelled;
    }

    std::lock_guard result(_resultMutex);
    // The app's refusal: the stored commands are left unapplied.
    if (_resultType == InternalTransactionResult::failure) return ErrorCode::Aborted;
    try {
        for (const InternalTransactionCommand& command : _commands) {
            const std::string path = command.path.toStdString();
            if (command.path.isEmpty()) {
                std::cerr << "Path is invalid: " << path << std::endl;
                // An empty path skips this command alone; the ones after it still apply.
                continue;
            }
            std::cout << "Before: " << path << std::endl;
            const cloud_sdk::DocumentReference document = _firestore->document(command.path);
            std::cout << "After: " << path << std::endl;
            // Absent data counts as an empty map, so a set or update without data still reaches
            // the SDK.
            const engine::EncodableMap data = command.data.value_or(engine::EncodableMap());
            switch (command.type) {
                case InternalTransactionType::update:
                    std::cout << "Transaction update" << path << std::endl;
                    transaction.update(document, updateMapFromValue(data));
                    break;
                case InternalTransactionType::set:
                    std::cout << "Transaction set" << path << std::endl;
                    transaction.set(document, dataMapFromValue(data), setOptionsFromMessage(command.option));
                    break;
                case InternalTransactionType::deleteType:
                    std::cout << "Transaction delete" << path << std::endl;
                    transaction.deleteDocument(document);
                    break;
                // A read leaves nothing to write here.
                case InternalTransactionType::get:
                    break;
            }
        }
    } catch (const std::exception& error) {
        // A command the SDK cannot take ends the transaction without a write.
        errorMessage = QString::fromUtf8(error.what());
        return ErrorCode::InvalidArgument;
    }
    return ErrorCode::Ok;
}

}  // namespace firestore_bridge
