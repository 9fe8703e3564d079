// One terminal for the system tests: its cloud layer (the cloud app, sign-in
// and document writes as the program makes them, through the same SDK) and
// its sale queue, the program's own, in its data folder (APPDATA); driven one
// command per line on standard input. Each answer is one line, "ok ..." or
// "error <code> <message>"; write-many also prints "+<document id>" for each
// document as soon as its write is committed.
//
//   sign-up EMAIL PASSWORD | sign-in EMAIL PASSWORD | sign-out | whoami | verify-mail
//   sign-in-many EMAIL PASSWORD COUNT   signs in COUNT times; "ok COUNT" or the first error
//   business ID                 the signed-in owner's business core document
//   write PATH N                sets the document to {n: N}
//   read PATH                   "ok N", or "ok missing"
//   write-many COLLECTION COUNT new documents with ids made as records' ids are
//   count COLLECTION            "ok <documents>"
//   queue USER                  binds the sale queue to USER and reads it, as a start does: "ok <its file>"
//   sell SALE RECEIPT           queues a sale of "Tea Leaves Premium" as checkout does, once written
//   queued                      "ok <sale id> ...", each sale kept for review marked "*"
//   notices                     "ok <notice>|<notice>...": what the cashier is told of damage to the queue
//   quit

#include "app/model/record_ids.h"
#include "app/model/sale_record.h"
#include "app/offline/sale_outbox.h"
#include "platform/cloud_sdk/app.h"
#include "platform/cloud_sdk/auth/auth.h"
#include "platform/cloud_sdk/firestore.h"
#include "platform/runtime/clock.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <iostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using cloud_sdk::FieldValue;
using cloud_sdk::MapFieldValue;

class Terminal {
public:
    Terminal() {
        cloud_sdk::AppOptions options;
        options.apiKey = QStringLiteral("system-test-key");
        options.appId = QStringLiteral("system-test-app");
        options.projectId = QStringLiteral("system-test");
        _app = cloud_sdk::App::create(options);
        _auth = cloud_sdk::auth::Auth::getAuth(_app);
        _db = cloud_sdk::Firestore::getInstance(_app);
    }

    QString run(const QStringList& words) {
        const QString command = words.value(0);
        if (command == u"sign-up" && words.size() == 3)
            return signedIn(_auth->createUserWithEmailAndPassword(words[1], words[2]));
        if (command == u"sign-in" && words.size() == 3)
            return signedIn(_auth->signInWithEmailAndPassword(words[1], words[2]));
        if (command == u"sign-in-many" && words.size() == 4) {
            const int count = words[3].toInt();
            for (int i = 0; i < count; ++i) {
                auto signIn = _auth->signInWithEmailAndPassword(words[1], words[2]);
                if (!finished(signIn)) return failure(signIn);
            }
            return ok(QString::number(count));
        }
        if (command == u"sign-out") {
            _auth->signOut();
            return ok();
        }
        if (command == u"whoami") {
            const auto user = _auth->currentUser();
            return ok(user.isValid() ? user.uid() : QStringLiteral("-"));
        }
        if (command == u"verify-mail") return done(_auth->currentUser().sendEmailVerification());
        if (command == u"business" && words.size() == 2) {
            const MapFieldValue core{{QStringLiteral("ownerId"), FieldValue::fromString(_auth->currentUser().uid())},
                                     {QStringLiteral("name"), FieldValue::fromString(words[1])}};
            return done(_db->document(QStringLiteral("businesses/") + words[1]).set(core, cloud_sdk::SetOptions::merge()));
        }
        if (command == u"write" && words.size() == 3) return done(_db->document(words[1]).set(counted(words[2].toLongLong())));
        if (command == u"read" && words.size() == 2) {
            auto read = _db->document(words[1]).get();
            if (!finished(read)) return failure(read);
            const auto& snapshot = *read.result();
            if (!snapshot.exists()) return ok(QStringLiteral("missing"));
            return ok(QString::number(snapshot.get(QStringLiteral("n"))->asInt()));
        }
        if (command == u"write-many" && words.size() == 3) return writeMany(words[1], words[2].toInt());
        if (command == u"queue" && words.size() == 2) return bindQueue(words[1]);
        if (command == u"sell" && words.size() == 3) return sell(words[1], words[2]);
        if (command == u"queued") return queued();
        if (command == u"notices") return notices();
        if (command == u"count" && words.size() == 2) {
            auto query = _db->collection(words[1]).get();
            if (!finished(query)) return failure(query);
            return ok(QString::number(query.result()->size()));
        }
        return QStringLiteral("error usage %1").arg(words.join(u' '));
    }

private:
    static MapFieldValue counted(qint64 n) { return {{QStringLiteral("n"), FieldValue::fromInt(n)}}; }
    static QString ok(const QString& text = QString()) { return text.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + text; }

    template <typename T>
    static bool finished(const cloud_sdk::Future<T>& future) {
        return future.wait(60s) && future.error() == 0;
    }
    template <typename T>
    static QString failure(const cloud_sdk::Future<T>& future) {
        return QStringLiteral("error %1 %2").arg(future.error()).arg(future.errorMessage());
    }
    template <typename T>
    static QString done(const cloud_sdk::Future<T>& future) {
        return finished(future) ? ok() : failure(future);
    }
    QString signedIn(const cloud_sdk::Future<cloud_sdk::auth::AuthResult>& future) {
        return finished(future) ? ok(_auth->currentUser().uid()) : failure(future);
    }

    QString writeMany(const QString& collection, int count) {
        const rt::SystemClock clock;
        for (int i = 0; i < count; ++i) {
            const QString id = quorvel_app::record_ids::stamped(u"SC-", clock.epochMicros());
            auto write = _db->collection(collection).document(id).set(counted(i));
            if (!finished(write)) return failure(write);
            std::cout << '+' << id.toStdString() << std::endl;
        }
        return ok(QString::number(count));
    }

    // The sale queue's answers: its work fails as an error line.
    template <typename F>
    static QString onQueue(F work) {
        try {
            return work();
        } catch (const std::exception& error) {
            return QStringLiteral("error queue %1").arg(QString::fromUtf8(error.what()));
        }
    }

    QString bindQueue(const QString& user) {
        return onQueue([&] {
            _user = user;
            _sales.setUserId(user);
            testing_support::runTask(_sales.hold());
            return ok(_store.fileFor(_sales.storageKey()));
        });
    }

    QString sell(const QString& saleId, const QString& reference) {
        return onQueue([&] {
            const rt::DateTime now = _clock.nowUtc();
            quorvel_app::ReceiptData receipt;
            receipt.reference = reference;
            receipt.customerName = QStringLiteral("Walk-in Customer");
            receipt.items = {{.name = QStringLiteral("Tea Leaves Premium"), .quantity = 1, .unitPrice = 145.0}};
            receipt.total = receipt.amountPaid = 145.0;
            receipt.issuedAt = now;
            quorvel_app::SaleRecord sale;
            sale.saleId = saleId;
            sale.title = QStringLiteral("Order ") + reference;
            sale.amount = 145.0;
            sale.timestamp = now;
            sale.receipt = receipt;
            const rt::Map payload{{QStringLiteral("cashierId"), _user},
                                  {QStringLiteral("sale"), sale.toMap()},
                                  {QStringLiteral("saleDocumentId"), saleId}};
            testing_support::runTask(_sales.enqueue(
                {.saleId = saleId, .ownerId = _user, .businessId = QStringLiteral("shop"), .payload = payload, .createdAt = now}));
            return ok();
        });
    }

    QString queued() {
        return onQueue([&] {
            QStringList ids;
            for (const quorvel_app::offline::LocalSaleSubmission& entry : testing_support::runTask(_sales.entries()))
                ids.append(entry.saleId + (entry.keptForReview ? QStringLiteral("*") : QString()));
            return ok(ids.join(u' '));
        });
    }

    QString notices() {
        QStringList texts;
        for (const quorvel_app::offline::QueueDamageNotice& notice : _sales.damageNotices())
            texts.append(quorvel_app::offline::queue_damage::summary(notice, quorvel_app::offline::queue_damage::kSales));
        return ok(texts.join(u'|'));
    }

    cloud_sdk::App* _app = nullptr;
    cloud_sdk::auth::Auth* _auth = nullptr;
    std::shared_ptr<cloud_sdk::Firestore> _db;
    rt::SystemClock _clock;
    quorvel_app::offline::FileWorkspaceStore _store;
    quorvel_app::offline::SaleOutbox _sales{_clock, _store};
    QString _user;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Terminal terminal;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
        if (words.value(0) == u"quit") break;
        std::cout << terminal.run(words).toStdString() << std::endl;
    }
    return 0;
}
