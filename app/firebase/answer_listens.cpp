#include "app/firebase/answer_listens.h"

#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "platform/cloud_client/firestore.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

#include <QSet>

#include <map>
#include <utility>

namespace quorvel_app::firebase {

namespace {

const QString kBusinesses = QStringLiteral("businesses");
const QString kStatus = QStringLiteral("status");
const QString kPending = QStringLiteral("pending");

// A business id that names one document (a "/" would make it a path).
bool namesOneDocument(const QString& id) { return !id.isEmpty() && !id.contains(u'/'); }

}  // namespace

// One queue's listens, one per business whose entries have waited since the
// listening started. A listen stays open once opened: an idle one costs
// nothing, and the next sale of the business needs no new first answer.
template <typename Queue>
class AnswerListens::Follower {
public:
    using Outbox = offline::submission_outbox::SubmissionOutbox<Queue>;

    Follower(AnswerListens& owner, Outbox& outbox, QString what)
        : _owner(owner), _outbox(outbox), _what(std::move(what)) {
        QObject::connect(&outbox.countsSignal(), &offline::OutboxCountsSignal::changed, &owner, [this] { refresh(); });
    }

    // Opens a listen on each business whose entries wait and that has none.
    // Every listen closes when nothing may listen or the user changed.
    void refresh() {
        const std::optional<QString> user = _owner.listeningUser();
        const bool bound = user && _outbox.userId() == user;
        if (!bound || *user != _user) closeAll();
        if (!bound) return;
        std::optional<cloud_client::Firestore> db;
        if (_owner._c.firestore) db = _owner._c.firestore();
        if (!db || !db->isValid()) return;
        _user = *user;
        const QHash<QString, int>& waiting = _outbox.counts().waitingByBusiness;
        for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
            if (_listens.find(it.key()) == _listens.end() && namesOneDocument(it.key())) open(*db, it.key());
    }

    void closeAll() {
        _listens.clear();
        _failed.clear();
        _answered.clear();
        _user.clear();
    }

    // Listens that failed go; the next refresh opens them afresh.
    void dropFailed() {
        for (const QString& businessId : std::exchange(_failed, {})) _listens.erase(businessId);
    }

private:
    struct Listen {
        cloud_client::Subscription subscription;
        bool heard = false;  // its first snapshot came
    };

    void open(const cloud_client::Firestore& db, const QString& businessId) {
        const cloud_client::Query unanswered = db.collection(kBusinesses)
                                                   .document(businessId)
                                                   .collection(Queue::collection())
                                                   .where(Queue::submitterKey(), cloud_client::Operator::Equal, _user)
                                                   .where(kStatus, cloud_client::Operator::Equal, kPending);
        Listen& listen = _listens[businessId];
        listen.subscription = unanswered.listen(
            [this, businessId](const cloud_client::QuerySnapshot& snapshot) { heard(businessId, snapshot); },
            [this, businessId](const rt::CloudException& error) { failed(businessId, error); });
    }

    void heard(const QString& businessId, const cloud_client::QuerySnapshot& snapshot) {
        const auto found = _listens.find(businessId);
        if (found == _listens.end()) return;
        if (!found->second.heard) {
            // What was answered before this listen's first snapshot: every
            // entry the cloud was given that it no longer holds as pending.
            found->second.heard = true;
            QSet<QString> stillPending;
            for (const cloud_client::DocumentSnapshot& document : snapshot.documents()) stillPending.insert(document.id());
            rt::startDetached(takeAnswers(_outbox.followUpSubmitted(businessId, std::move(stillPending))),
                              QStringLiteral("take the cloud's answers on waiting %1").arg(_what));
            return;
        }
        // A document leaves the set once the processing has answered on it.
        // Only this queue's own waiting entries are followed up: another
        // till of the same user answered on costs nothing here.
        const QSet<QString>& waiting = _outbox.counts().unconfirmedIds;
        const qsizetype before = _answered.size();
        for (const cloud_client::DocumentChange& change : snapshot.changes()) {
            const QString id = change.document().id();
            if (change.type() == cloud_client::DocumentChangeType::Removed && waiting.contains(id)) _answered.insert(id);
        }
        if (_answered.size() == before || _taking) return;
        _taking = true;
        rt::startDetached(takeHeardAnswers(), QStringLiteral("take the cloud's answers on waiting %1").arg(_what));
    }

    // One follow-up at a time for the answers heard: those heard while one
    // waits for its turn (behind a cycle's sending, say) go together in the
    // next, so a long catch-up writes the queue a few times, not once an answer.
    QCoro::Task<> takeHeardAnswers() {
        const rt::LifetimeToken alive = _owner._lifetime.token();
        while (!_answered.isEmpty()) {
            auto following = takeAnswers(_outbox.followUp(std::exchange(_answered, {})));
            co_await std::move(following);
            if (!alive) co_return;
        }
        _taking = false;
    }

    QCoro::Task<> takeAnswers(QCoro::Task<bool> followUp) {
        const rt::LifetimeToken alive = _owner._lifetime.token();
        bool changed = false;
        try {
            changed = co_await std::move(followUp);
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("take the cloud's answers on waiting %1").arg(_what), error);
        }
        if (alive && changed) emit _owner.answered();
    }

    void failed(const QString& businessId, const rt::CloudException& error) {
        rt::logDebug(QStringLiteral("Failed to follow the answers on waiting %1: %2").arg(_what, error.message()));
        _failed.insert(businessId);
        _owner.scheduleReconnect();
    }

    AnswerListens& _owner;
    Outbox& _outbox;
    const QString _what;
    QString _user;
    std::map<QString, Listen> _listens;
    QSet<QString> _failed;
    QSet<QString> _answered;  // heard, not yet taken by a follow-up
    bool _taking = false;
};

AnswerListens::AnswerListens(SyncContext context, std::function<bool()> cloudHasUser, QObject* parent)
    : QObject(parent), _c(std::move(context)), _cloudHasUser(std::move(cloudHasUser)) {
    _sales = std::make_unique<Follower<offline::SaleQueue>>(*this, _c.saleOutbox, QStringLiteral("sales"));
    _commands = std::make_unique<Follower<offline::InventoryCommandQueue>>(*this, _c.inventoryOutbox,
                                                                          QStringLiteral("stock changes"));
}

AnswerListens::~AnswerListens() = default;

std::optional<QString> AnswerListens::listeningUser() const {
    if (!_listening || !_c.canUseCloud || !_c.canUseCloud() || !_cloudHasUser || !_cloudHasUser()) return std::nullopt;
    return _c.session.signedInUserId();
}

void AnswerListens::start() {
    stop();
    _listening = true;
    _sales->refresh();
    _commands->refresh();
}

void AnswerListens::stop() {
    _listening = false;
    _reconnect.reset();
    _reconnectDue = false;
    _sales->closeAll();
    _commands->closeAll();
}

void AnswerListens::scheduleReconnect() {
    if (_reconnectDue) return;
    _reconnectDue = true;
    _reconnect = _c.clock.schedule(kReconnectDelay, [this, alive = _lifetime.token()] {
        if (alive) reconnect();
    });
}

void AnswerListens::reconnect() {
    _reconnectDue = false;
    // Offline, the connection's return starts the listens again.
    if (_c.status.isOffline()) return;
    _sales->dropFailed();
    _commands->dropFailed();
    _sales->refresh();
    _commands->refresh();
}

}  // namespace quorvel_app::firebase
