#pragma once

// What the cloud's answer on this device's work changes in the workspace,
// taken as a change, never as the business whole. While a sale or a stock
// change waits for the cloud, the stock of the products it names stays this
// device's (the listeners leave it alone); once the cloud has answered on it
// (confirmed or refused, whether a listen heard it or a retry cycle found
// it), those products take the stock the cloud holds now, read document by
// document; a confirmed sale's stock history takes the figures of the
// cloud's own movements, and a refused one's history entries go (the
// cloud's stock never moved for it); a stock change, confirmed or refused,
// brings the cloud's copy of its order or transfer; today's summary is read
// again. The queues' counts say
// what was answered: nothing here reads a queue or runs over the catalogue.
// The changes go through the edit path and, through its journal, to the
// cache.

#include "app/firebase/sync_context.h"
#include "app/model/business_workspace.h"
#include "platform/runtime/lifetime.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel_app::firebase {

class SharedListeners;
class SyncRetry;

class AnswerMerge : public QObject {
    Q_OBJECT
public:
    AnswerMerge(SyncContext context, SharedListeners& listeners, SyncRetry& retry, QObject* parent = nullptr);

    // Whether answers taken are still being brought into the workspace.
    bool isTaking() const { return _taking; }
    // A workspace load or a sign-in starts afresh: what it loads is the
    // cloud's as of now, and answers noted before it are left.
    void forget();

signals:
    // The changes of one round of answers are in the workspace (and on their
    // way to the cache).
    void taken();

private:
    // A sale whose answer came, as this device holds it.
    struct AnsweredSale {
        QString businessId;
        QString saleId;
        QString reference;
        rt::DateTime timestamp;
        QStringList codes;  // its products' codes, each once, in receipt order
        bool confirmed = false;
    };
    // What the queues held when last looked at.
    struct Seen {
        std::optional<QString> user;
        QSet<QString> waitingSales;
        QSet<QString> waitingCommands;
        QSet<QString> refusedCommands;
        QHash<QString, QSet<QString>> commandCodes;  // by business
    };

    Seen look() const;
    // Compares the queues with what was seen and notes what was answered.
    void follow();
    QCoro::Task<> takeAnswers();
    QCoro::Task<> takeRecords(QSet<QString> commandIds);
    QCoro::Task<> takeStock(QString businessId, QSet<QString> codes);
    QCoro::Task<bool> takeHistory(QList<AnsweredSale> sales);

    SyncContext _c;
    SharedListeners& _listeners;
    SyncRetry& _retry;
    Seen _seen;
    // Noted, not yet taken.
    QHash<QString, QSet<QString>> _codes;  // by business
    QList<AnsweredSale> _sales;
    QSet<QString> _confirmedCommands;
    bool _refused = false;
    bool _taking = false;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
