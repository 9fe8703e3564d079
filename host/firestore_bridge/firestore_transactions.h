#pragma once

// A cloud transaction whose reads and writes the app decides. The SDK runs the
// transaction function on a thread of its own for every attempt; the function
// tells the app ({"appName"} on the transaction's event channel), lets it
// read (transactionGet) and then blocks until the app stores the attempt's
// result (transactionStoreResult) or the time-out passes, applies the stored
// writes and returns. The SDK's outcome follows on the channel:
// {"complete": true}, or the error "transaction_error", or "Timeout".

#include "host/firestore_bridge/firestore_stream_handlers.h"
#include "platform/cloud_sdk/firestore.h"
#include "platform/cloud_wire/firestore_messages.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace firestore_bridge {

// The SDK transaction of each attempt that is running, by transaction id.
class RunningTransactions {
public:
    void enter(const QString& id, cloud_sdk::Transaction transaction);
    void leave(const QString& id);
    std::optional<cloud_sdk::Transaction> find(const QString& id) const;

private:
    mutable std::mutex _mutex;  // held only for a lookup, an insertion or a removal
    std::map<QString, cloud_sdk::Transaction> _transactions;
};

class TransactionStreamHandler final : public FirestoreStreamHandler,
                                       public std::enable_shared_from_this<TransactionStreamHandler> {
public:
    TransactionStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner, std::shared_ptr<cloud_sdk::Firestore> firestore,
                             std::int64_t timeoutMilliseconds, std::int64_t maxAttempts, QString transactionId,
                             std::shared_ptr<RunningTransactions> running);

    // Starts the SDK transaction.
    std::optional<engine::MethodError> onListen(const engine::EncodableValue& arguments,
                                                std::unique_ptr<engine::EventSink> events) override;
    // Ends the stream and wakes a waiting attempt.
    std::optional<engine::MethodError> onCancel(const engine::EncodableValue& arguments) override;
    void shutDown() override;

    // The app's verdict and writes for the attempt that is running.
    void storeResult(cloud_wire::InternalTransactionResult resultType,
                     std::vector<cloud_wire::InternalTransactionCommand> commands);

    // One attempt, on an SDK thread.
    cloud_sdk::ErrorCode runTransactionFunction(const std::shared_ptr<EventSinkState>& state,
                                                cloud_sdk::Transaction& transaction, QString& errorMessage);

    const QString& transactionId() const { return _transactionId; }

private:
    void wake();

    const std::shared_ptr<cloud_sdk::Firestore> _firestore;
    const std::int64_t _timeout;
    const std::int64_t _maxAttempts;
    const QString _transactionId;
    const std::shared_ptr<RunningTransactions> _running;

    std::mutex _resultMutex;  // guards the stored result
    std::vector<cloud_wire::InternalTransactionCommand> _commands;
    cloud_wire::InternalTransactionResult _resultType = cloud_wire::InternalTransactionResult::success;

    std::mutex _waitMutex;  // taken before _resultMutex, never after
    std::condition_variable _wake;
    std::uint64_t _attempt = 0;        // the attempt that is running (or ran last)
    std::uint64_t _storedAttempt = 0;  // the attempt whose result was stored last
    bool _cancelled = false;
};

}  // namespace firestore_bridge
