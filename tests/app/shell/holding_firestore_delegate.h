#pragma once

// A document database delegate that passes every call on to another one, but
// while holding is on keeps each write (set, update, delete, batch,
// transaction) waiting until the test lets it go on, with success or an error.
// So a test can end the program while a cloud write is still in flight.

#include "tests/support/forwarding_firestore_delegate.h"
#include "platform/runtime/errors.h"

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace testing_support {

class HoldingFirestoreDelegate final : public ForwardingFirestoreDelegate {
public:
    explicit HoldingFirestoreDelegate(std::shared_ptr<cloud_client::FirestoreDelegate> inner)
        : ForwardingFirestoreDelegate(std::move(inner)), _gate(std::make_shared<Gate>()) {}

    // Writes from now on wait for release().
    void hold() { _gate->holding = true; }
    int heldCount() const { return static_cast<int>(_gate->waiting.size()); }
    // Held writes that have since run to their end, either way.
    int finishedCount() const { return _gate->finished; }
    // Lets every held write go on: to the cloud, or failing with `errorCode`.
    void release(std::optional<QString> errorCode = std::nullopt) {
        _gate->holding = false;
        _gate->errorCode = std::move(errorCode);
        for (std::coroutine_handle<> waiter : std::exchange(_gate->waiting, {})) waiter.resume();
    }

    QCoro::Task<QString> transactionCreate(cloud_client::DatabaseRef db, std::chrono::milliseconds timeout,
                                           int maxAttempts) override {
        FinishCounter counter(_gate);
        auto gate = passGate(_gate);
        co_await std::move(gate);
        auto call = _inner->transactionCreate(db, timeout, maxAttempts);
        co_return co_await std::move(call);
    }
    QCoro::Task<> documentReferenceSet(cloud_client::DatabaseRef db, QString path, cloud_client::WriteData data,
                                       cloud_client::SetOptions options) override {
        FinishCounter counter(_gate);
        auto gate = passGate(_gate);
        co_await std::move(gate);
        auto call = _inner->documentReferenceSet(db, path, data, options);
        co_await std::move(call);
    }
    QCoro::Task<> documentReferenceUpdate(cloud_client::DatabaseRef db, QString path,
                                          cloud_client::UpdateData data) override {
        FinishCounter counter(_gate);
        auto gate = passGate(_gate);
        co_await std::move(gate);
        auto call = _inner->documentReferenceUpdate(db, path, data);
        co_await std::move(call);
    }
    QCoro::Task<> documentReferenceDelete(cloud_client::DatabaseRef db, QString path) override {
        FinishCounter counter(_gate);
        auto gate = passGate(_gate);
        co_await std::move(gate);
        auto call = _inner->documentReferenceDelete(db, path);
        co_await std::move(call);
    }
    QCoro::Task<> writeBatchCommit(cloud_client::DatabaseRef db,
                                   std::vector<cloud_client::WriteCommand> writes) override {
        FinishCounter counter(_gate);
        auto gate = passGate(_gate);
        co_await std::move(gate);
        auto call = _inner->writeBatchCommit(db, writes);
        co_await std::move(call);
    }

private:
    struct Gate {
        bool holding = false;
        std::optional<QString> errorCode;
        std::vector<std::coroutine_handle<>> waiting;
        int finished = 0;
    };
    struct GateAwaiter {
        explicit GateAwaiter(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
        std::shared_ptr<Gate> gate;
        bool await_ready() const noexcept { return !gate->holding; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    // Counts a held write as finished when its frame ends, either way.
    struct FinishCounter {
        explicit FinishCounter(std::shared_ptr<Gate> g) : gate(std::move(g)), held(gate->holding) {}
        ~FinishCounter() {
            if (held) ++gate->finished;
        }
        std::shared_ptr<Gate> gate;
        bool held;
    };
    static QCoro::Task<> passGate(std::shared_ptr<Gate> gate) {
        const bool held = gate->holding;
        GateAwaiter awaiter(gate);
        co_await awaiter;
        if (held && gate->errorCode)
            throw rt::CloudException(*gate->errorCode, QStringLiteral("The write was held and then failed."));
    }

    std::shared_ptr<Gate> _gate;
};

}  // namespace testing_support
