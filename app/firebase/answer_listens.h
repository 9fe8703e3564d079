#pragma once

// The cloud's answers on what this user has submitted. While the cloud has
// the user signed in, one listen per queue (sales, stock changes) and
// business with entries waiting follows the user's submitted documents that
// the processing has not answered yet (status "pending"). When a document
// leaves that set, its queue reads it once and takes the answer: the counts
// follow the processing within moments, whichever processing answered,
// instead of waiting for the next retry cycle. A listen only reads; sending
// stays the retry cycle's, in its order.

#include "app/firebase/sync_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/lifetime.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::offline {
struct InventoryCommandQueue;
struct SaleQueue;
}  // namespace quorvel_app::offline

namespace quorvel_app::firebase {

class AnswerListens : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kReconnectDelay{5};

    // `cloudHasUser`: whether the cloud has the session's user signed in; an
    // offline session has not until its password is given again online, and
    // the cloud would refuse its listens.
    AnswerListens(SyncContext context, std::function<bool()> cloudHasUser, QObject* parent = nullptr);
    ~AnswerListens() override;

    // Listens from now on, afresh: on every business with entries waiting now
    // and on each business whose entries start to wait.
    void start();
    void stop();

signals:
    // A queue took an answer that counts: a sale confirmed, a stock change
    // confirmed or refused.
    void answered();

private:
    template <typename Queue>
    class Follower;

    // The user whose submissions are followed now; none while nothing may listen.
    std::optional<QString> listeningUser() const;
    // Failed listens are opened again a little later, unless offline.
    void scheduleReconnect();
    void reconnect();

    SyncContext _c;
    std::function<bool()> _cloudHasUser;
    bool _listening = false;
    rt::Clock::TimerHandle _reconnect;
    bool _reconnectDue = false;
    rt::Lifetime _lifetime;
    std::unique_ptr<Follower<offline::SaleQueue>> _sales;
    std::unique_ptr<Follower<offline::InventoryCommandQueue>> _commands;
};

}  // namespace quorvel_app::firebase
